/*
 * Converts glyph rasters between ASCII art, one byte per pixel and packed 32-bit words. The bitmap
 * is the middle form: both readers start from a blank one and set only the black pixels, so its
 * size is fixed before any pixel is written.
 */
#include "testlib/glyph.h"

#include <stdexcept>

namespace testlib {

bitmap bitmap::blank(int width, int height) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("Bitmap::blank: negative size");
    bitmap b;
    b.width = width;
    b.height = height;
    // The cast comes first so that the product is computed in size_t and not in int.
    b.pixels.assign(static_cast<size_t>(width) * height, 0);
    return b;
}

bitmap fromart(const std::vector<std::string> &rows) {
    // The first row sets the width for all; no rows at all give a 0 x 0 bitmap.
    const int w = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    bitmap b = bitmap::blank(w, static_cast<int>(rows.size()));
    for (int y = 0; y < b.height; ++y) {
        const std::string &r = rows[y];
        // Checked before the pixels are read, since r[x] below runs up to the first row's width.
        if (static_cast<int>(r.size()) != w)
            throw std::invalid_argument("from_art: row " + std::to_string(y) +
                                        " has a different length");
        for (int x = 0; x < w; ++x) {
            switch (r[x]) {
            case '#':
            case 'X':
            case '*':
                b.set(x, y);
                break;
            case '.':
            case ' ':
            case '-':
            case '_':
                break;
            default:
                throw std::invalid_argument(std::string("from_art: unknown pixel '") + r[x] + "'");
            }
        }
    }
    return b;
}

std::vector<std::string> toart(const bitmap &b, char black, char white) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.height; ++y) {
        std::string r;
        for (int x = 0; x < b.width; ++x)
            r += b.at(x, y) ? black : white;
        rows.push_back(r);
    }
    return rows;
}

std::vector<uint32_t> towords(const bitmap &b) {
    // Rounds up to whole words: 33 columns take 2 words, and column 32 becomes the top bit of the
    // second.
    const int ww = (b.width + 31) / 32;
    std::vector<uint32_t> words(static_cast<size_t>(ww) * b.height, 0);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y))
                words[static_cast<size_t>(y) * ww + x / 32] |= 0x80000000u >> (x % 32);
    return words;
}

bitmap fromwords(int width, int height, const std::vector<uint32_t> &words) {
    bitmap b = bitmap::blank(width, height);
    const int ww = (width + 31) / 32;
    // Surplus words are accepted and ignored, as are the unused low bits of a row's last word.
    if (words.size() < static_cast<size_t>(ww) * height)
        throw std::invalid_argument("from_words: too few words");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (words[static_cast<size_t>(y) * ww + x / 32] & (0x80000000u >> (x % 32)))
                b.set(x, y);
    return b;
}

} // namespace testlib
