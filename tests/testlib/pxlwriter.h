// Builds PXL font files (id 1001) for driver tests.
//
// Layout: the id word, the rasters, a directory of 128 entries of 16 bytes, and a trailer of
// five words (checksum, magnification, design size, directory pointer in words, 1001). All
// words are big-endian; pointers count 32-bit words from the start of the file.
//
// Usage:
//   testlib::pxlwriter pxl;
//   pxl.character(testlib::pxlglyph('A', {".##.", "#..#"}, 0, 2, 1 << 19));
//   testlib::bytevector file = pxl.finish();
#pragma once

#include "testlib/bytes.h"
#include "testlib/glyph.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testlib {

namespace pxl {
constexpr uint32_t id = 1001;
constexpr int entries = 128;
} // namespace pxl

// One character, in the file's own terms. rows holds h rows of (w + 31) / 32 words, top row
// first, the leftmost pixel in the most significant bit (the layout of the driver's rasters,
// so a glyph decoded from another font can be fed in as it is).
struct pxlcharacter {
    uint32_t code = 0; // 0..127
    uint16_t w = 0;
    uint16_t h = 0;
    int16_t xoff = 0; // columns from the left edge to the reference point
    int16_t yoff = 0; // rows from the top row down to the reference point's row
    int32_t tfm = 0;  // TFM width, fix_word relative to the design size
    std::vector<uint32_t> rows{};
    // Raster pointer of the directory entry, in words (default: where the raster is written).
    std::optional<uint32_t> rasterpointer{};
};

// A glyph from ASCII art.
pxlcharacter pxlglyph(uint32_t code, const std::vector<std::string> &art, int16_t xoff,
                      int16_t yoff, int32_t tfm);

// The trailer fields.
struct pxltrailer {
    uint32_t checksum = 0;
    uint32_t magnification = 868;    // five times the resolution in dots per inch, times mag/1000
    uint32_t designsize = 10u << 20; // fix_word, 2^20 = 1 pt
    std::optional<uint32_t> dirpointer{}; // default: where the directory is written, in words
    uint32_t id = pxl::id;
};

class pxlwriter {
  public:
    // Starts a file with its identification word.
    explicit pxlwriter(uint32_t id = pxl::id);

    // Writes the glyph's raster (unless it has no rows) and fills its directory entry; codes
    // outside 0..127 throw std::invalid_argument. A later glyph with the same code replaces the
    // entry.
    void character(const pxlcharacter &g);
    // Raw bytes at the current place (before the directory); keep them a multiple of 4 long
    // for the raster pointers to stay word-aligned.
    void raw(const bytevector &b);

    // Writes the directory and the trailer and returns the file.
    bytevector finish(const pxltrailer &t = {});

    const bytevector &bytes() const { return out_.bytes(); }
    size_t offset() const { return out_.size(); }

  private:
    struct entry {
        uint16_t w = 0, h = 0;
        int16_t xoff = 0, yoff = 0;
        uint32_t ptr = 0;
        int32_t tfm = 0;
    };
    bytesink out_;
    entry dir_[pxl::entries];
};

} // namespace testlib
