// The page image: 1472 x 2016 pixels, 46 words per row, row 0 at the
// bottom. Half of it (1008 rows) is resident; the whole page lives in four
// scratch files of 504 rows each, in the current directory. The store knows
// which bands of 24 rows were handed out for painting since the page was
// wiped; the others are blank. Every row outside the resident window is in
// its file, at its place, or lies in such a blank band.
#pragma once

#include <cstdint>

inline constexpr int PAGEWIDTH = 1472;
inline constexpr int PAGEHEIGHT = 2016;
inline constexpr int ROWWORDS = 46;
inline constexpr int QUARTERROWS = 504;
inline constexpr int RESIDENTROWS = 1008;
inline constexpr int BANDROWS = 24; // a printer band; 21 make a quarter

// Allocates the resident rows once per run.
void getbmap();
// Clears the whole page; window 0 (rows 0..1007) is resident afterwards.
// It writes nothing to the files: every band becomes known blank.
void wipebmap();
// The words of row r (0..2015), from the word at byte offset off on; pages
// in a window holding r when it is not resident. The address stays valid
// until a row outside the resident window is asked for.
uint32_t *rowaddr(int16_t r, int16_t off = 0);
// The words of the rows from first to last (either may be the higher; both
// in one quarter of 504 rows), for painting them in that order: rowaddr of
// first, with the other rows ROWWORDS words apart, a higher row at a higher
// address. Pages as rowaddr(first) does, and stays valid as long.
uint32_t *quarterrows(int16_t first, int16_t last);
// The words of row r, for reading only: pages like rowaddr, but leaves the
// row's quarter as clean as it was and its band as blank as it was (the row
// of a blank band is a row of zeros kept apart), so printing a page adds no
// writes.
const uint32_t *rowpeek(int16_t r);
// Whether a row of band b (rows 24b .. 24b + 23, b = 0..83) was handed out
// by rowaddr or quarterrows since the last wipe; a band that was not is
// blank.
bool bandinked(int b);
// The four quarters in the order that reads the whole page with the fewest
// window changes from the resident window, that window's quarters first.
const int *quarterorder();

// Sets the pixels of columns x..x+w-1 and rows y..y+h-1 that lie on the page.
void paintrect(int16_t x, int16_t y, int16_t w, int16_t h);

// The reference point of the next character, set by setchar.
extern int16_t xcp, ycp;
// ORs character c of the current font into the page at (xcp, ycp).
void dispchar(int c);

// Scratch file names.
extern const char *const scratchnames[4];
// Creates the scratch files and locks them for the run, waiting while
// another run in this directory holds them (a line on the console says so
// after about a second). Done before the output is opened, so that a
// second run cannot cut the first run's output; the page store does it
// itself at its first use otherwise.
void openpagestore();
// End of the run: deletes the scratch files this run created, closes them
// (which lifts the lock) and forgets the window, so that the next run starts
// afresh.
void closepagestore();
// The resident window, for tests: 0, 1 or 2, or -1 before the first wipe.
int16_t currentwindow();
// Counts window changes since the run started (for tests).
long swapcount();
// Scratch file transfers since the run started, for tests and benchmarks.
// A transfer moves the inked bands of one quarter, from the lowest to the
// highest, in one call.
struct pagestore_stats {
    long reads = 0;  // transfers from the files
    long writes = 0; // transfers to the files
    long bytes = 0;  // bytes moved both ways
};
pagestore_stats pagestats();
