// The raster fonts that dvidot-mkfonts makes, in memory: one-bit glyphs with
// their reference points, and the fields a PK file carries for each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fontkit {

// A one-bit glyph. Row 0 is the top row. (hoff, voff) is the reference point
// measured as PK does: hoff columns right of the left edge, voff rows down
// from the top row. A glyph of no pixels (width or height 0) paints nothing.
struct glyph {
    int width = 0;
    int height = 0;
    int hoff = 0;
    int voff = 0;
    std::vector<uint8_t> pixels; // row-major, 1 = black

    bool at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] != 0; }
    void set(int x, int y, bool black = true) {
        pixels[static_cast<size_t>(y) * width + x] = black ? 1 : 0;
    }
    bool empty() const { return width <= 0 || height <= 0; }
};

// One character of a PK file.
struct pkchar {
    uint32_t code = 0;
    int32_t tfm = 0; // TFM width, fix_word relative to the design size
    int32_t dx = 0;  // escapement, pixels x 2^16, not rounded to whole pixels
    int32_t dy = 0;
    glyph raster;
};

// A whole PK file: its preamble and its characters in ascending code order.
struct pkfont {
    std::string comment;
    int32_t designsize = 0; // fix_word, points
    uint32_t checksum = 0;
    int32_t hppp = 0; // pixels per point x 2^16
    int32_t vppp = 0;
    std::vector<pkchar> chars;
};

// The largest glyph, read or made, in pixels a side: the PK reader refuses
// a larger box, and the Type 1 rasteriser and the VF flattener make none, so
// that dvidot-mkfonts never writes a glyph that it could not read back. No
// text font comes near it at any printer resolution (a 10 pt em at 1200 dpi
// is 166 pixels, and the driver prints rows of at most 2016); a damaged or
// hostile file or outline that claims a larger box stops here, before its
// pixels (at most 2^24 a glyph) are allocated.
constexpr int maxglyphside = 4096;

// The most pixels the glyphs of one font may have together, read or made:
// a 25 pt font at 700 dpi needs about 2^24; a hostile file that claims a
// huge size or box stops here rather than taking gigabytes.
constexpr uint64_t maxfontpixels = uint64_t{64} << 20;

// Pixels per point x 2^16 at a resolution in dots per inch, rounded.
int32_t pixelsperpoint(double dpi);

// The escapement of a TFM width at a resolution: the width in pixels x 2^16,
// rounded to the nearest unit (not to a whole pixel, which the driver does).
// Empty when it does not fit 32 bits (32768 pixels or more either way).
std::optional<int32_t> escapement(int32_t tfmwidth, int32_t designsize, double dpi);

} // namespace fontkit
