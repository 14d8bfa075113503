// The PostScript that Ghostscript is fed: the prologue of a process and one
// program per page, in the driver's own dots. Text only; no process, no
// file, no driver state.
//
// The page works in device pixels of the 1472 x 2016 frame, origin at the
// top left, y down (dvips's own frame, less its 1-inch origin: the driver's
// positions hh, vv already hold the page offset). A glyph is a character of
// a Type 3 font whose characters are image masks of the driver's rasters,
// shown at the driver's integer position, so with no transform it covers
// exactly the dots the driver paints. Every
// special's code runs in a contained way (its errors are reported and end
// only that special): see dvs in the prologue.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The parts of the prologue that the driver reads from files: tex.pro,
// special.pro and color.pro.
struct prologue_files {
    std::string texpro, specialpro, colorpro;
};

// The process's prologue: the three files, the job set-up at resolution res
// (dots per inch before the DVI file's magnification dvimag, 1.0 for 1000)
// and the driver's own procedures.
std::string prologue(const prologue_files &files, double res, double dvimag);

// Prologue code of the document met in a special: ! code (with SDict
// current) or a header file's text with its pre= and post= code.
std::string bangcode(std::string_view code);
std::string headercode(std::string_view pre, std::string_view text, std::string_view post);

// Text between the two markers of a contained run ("(M) dvs TEXT M"): a
// marker that occurs nowhere in the text.
std::string contained(std::string_view proc, std::string_view text);

// One page's program, built in the order of the DVI commands.
class pageprogram {
  public:
    // Glyph definitions persist in the process: a new one gets them again.
    void newprocess() { sent_.assign(sent_.size(), 0); }
    // Starts a page: background and colour are PostScript (empty: none).
    void begin(std::string_view background, std::string_view colour);
    // A glyph: font and code identify the raster (the same, the same
    // raster, within a file); its reference point at (hh, vv) (the left edge
    // of column hh, the bottom edge of pixel row vv - 1), xoffp and yoffp as
    // in the font's records; rows of rowwords 32-bit words, leftmost pixel
    // in the most significant bit.
    void glyph(const void *font, int code, int hh, int vv, int xoffp, int yoffp, int w, int h,
               const uint32_t *raster, int rowwords);
    // A rule: its top left pixel and its size in pixels.
    void rule(int x0, int y0, int w, int h);
    // Code at the current point (hh, vv) when positioned.
    void code(std::string_view text, bool positioned, int hh, int vv);
    // A " special: @beginspecial @setspecial TEXT @endspecial at (hh, vv).
    void quote(std::string_view text, int hh, int vv);
    // A figure: the keys as VALUE @key, then the file's text.
    void figure(const std::vector<std::pair<std::string, std::string>> &keys, std::string_view text,
                int hh, int vv);
    // A colour change: its code.
    void colour(std::string_view code);
    // The whole program: the new glyph definitions, then the page.
    std::string finish();
    size_t size() const { return head_.size() + body_.size(); }

  private:
    std::map<const void *, int> fonts_;
    std::vector<int> fontdef_; // each font's definition among defs_
    int curfont_ = -1;         // the font the page program has set
    std::map<std::pair<const void *, int>, int> glyphs_;
    std::vector<std::string> defs_; // each font's and glyph's definition, by number
    std::vector<char> sent_;        // whether the process has it
    std::vector<int> stamp_;        // the last page that used it
    std::vector<int> used_;         // glyphs the page uses
    int pageno_ = 0;
    std::string head_;
    std::string body_;
};
