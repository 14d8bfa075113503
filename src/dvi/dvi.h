// DVI interpretation: the postamble and page table, the page interpreter
// and character setting.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/stream.h"

// The page table grows as the back chain is read, up to this many pages: far more than any
// real document has, and a bound on what a damaged file can make the driver keep.
inline constexpr int32_t MAXPAGE = 1 << 20;
inline constexpr int DVISTACKMAX = 100;
inline constexpr int SPECIALMAX = 500;
inline constexpr int DRIFTMAX = 2;

// Per-file values of the DVI file being processed. Its scale (magnification
// and pixels per DVI unit) is dviscale of fonts/records.h, which the font
// code reads too.
struct dvi_state {
    bytestream dvistream;
    uint32_t num = 0;
    int32_t den = 0;
    std::vector<int32_t> pagetable; // bop positions in file order
    int32_t npages = 0;
    int16_t xoffpx = 0; // page origin in pixels
    int16_t yoffpx = 0;
};
extern dvi_state dvi;

// Thrown by prtpage when it meets the postamble inside a page: the run
// ends as after the last DVI file.
struct post_in_page {};

void findpost();
// Whether the DVI file has its preamble and a postamble that can be found,
// the checks readpreamble and readpost begin with; the file is read from
// its start again afterwards. Says nothing.
bool dvilooksright();
void readpost();
void getfntdf();
void getpgtab(int32_t p);
void skipfntdef(int32_t k);

// Interprets and prints the page whose bop is at pos.
// index is the page's place in the page table (0 = the first page), which
// the colour state of drawn specials goes by; -1 finds it.
void prtpage(int32_t pos, long index = -1);

// Pixel rounding of the interpreter, exposed for tests.
int16_t pixround(double q);
int16_t fixdrift(int16_t kk, int32_t p);
// The pixel position kk after a small movement of px pixels to the true
// position p, measured from the page origin at pixel origin.
int16_t smallmove(int16_t kk, int px, int32_t p, int16_t origin);
int16_t rulepixels(int32_t q);

// The interpreter's registers (tests look at them).
struct interp_state {
    int32_t h, v, w, x, y, z;
    int16_t hh, vv;
};
extern interp_state regs;
void stepright(int32_t d);
void stepdown(int32_t d);
void drawrule(int32_t a, int32_t b, bool move);
void setfntnm(int32_t k);
void setchar(int c, bool move);
// setchar's twin for the recording pass of a page drawn through PostScript:
// the same test and advance, the glyph handed to the page program.
void recordchar(int c, bool move);
