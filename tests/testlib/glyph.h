// One-bit glyph images written as ASCII art, the common input of the font writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testlib {

// A glyph raster: width x height pixels, row 0 at the top, column 0 at the left.
struct bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels{}; // row-major, 1 = black

    bool at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] != 0; }
    void set(int x, int y, bool black = true) {
        pixels[static_cast<size_t>(y) * width + x] = black ? 1 : 0;
    }
    // A white bitmap of the given size.
    static bitmap blank(int width, int height);
    bool operator==(const bitmap &) const = default;
};

// Builds a bitmap from rows of ASCII art such as "..##..": '#', 'X' and '*' are black; '.',
// ' ', '-' and '_' are white. All rows must have the same length; anything else throws
// std::invalid_argument, so a typo in a test glyph cannot pass unnoticed.
bitmap fromart(const std::vector<std::string> &rows);

// The inverse of fromart: rows of black and white characters.
std::vector<std::string> toart(const bitmap &b, char black = '#', char white = '.');

// The bitmap's rows as 32-bit words, (width + 31) / 32 per row, top row first; the leftmost
// pixel of each word is its most significant bit (the PXL file and driver raster layout).
std::vector<uint32_t> towords(const bitmap &b);

// Builds a bitmap from rows of 32-bit words laid out as by towords.
bitmap fromwords(int width, int height, const std::vector<uint32_t> &words);

} // namespace testlib
