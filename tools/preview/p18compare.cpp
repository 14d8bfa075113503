/*
 * Turns dots into text and text into dots, so that two pages can be compared and a mismatch read
 * by eye. The comparison reduces the differing dots to a count and a bounding box, and the report
 * draws a window around that box as three grids side by side. Windows are clipped to the page
 * before a dot is read, because the bitmap throws on coordinates outside it.
 */
#include "preview/p18compare.h"

#include <algorithm>
#include <stdexcept>

namespace p18 {

namespace {

struct region {
    int x0, y0, x1, y1; // inclusive, clipped to the page; empty when x1 < x0 or y1 < y0
};

// The far edge is cut before 1 is taken off. On a page 1472 dots wide, x 1470 with width 4 gives
// columns 1470..1471, and y -1 with height 2 gives row 0 alone.
region clip(int x, int y, int width, int height) {
    region r{std::max(x, 0), std::max(y, 0), std::min(x + width, pagewidth) - 1,
             std::min(y + height, pageheight) - 1};
    return r;
}

} // namespace

std::string asciiart(const pagebitmap &page, int x, int y, int width, int height) {
    const region r = clip(x, y, width, height);
    std::string out;
    for (int row = r.y0; row <= r.y1; ++row) {
        for (int col = r.x0; col <= r.x1; ++col)
            out += page.get(col, row) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// '.' and ' ' leave a dot as it was, so art can be laid over earlier ink. Nothing is rolled back
// on an exception: {"#o"} has set its first dot by the time it throws.
void stamp(pagebitmap &page, int x, int y, std::initializer_list<std::string_view> rows) {
    int row = y;
    for (std::string_view line : rows) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '#' || c == 'X')
                page.set(x + static_cast<int>(i), row);
            else if (c != '.' && c != ' ')
                throw std::invalid_argument(std::string("stamp: unexpected character '") + c + "'");
        }
        ++row;
    }
}

pagediff comparepages(const pagebitmap &expected, const pagebitmap &actual) {
    pagediff diff;
    for (int y = 0; y < pageheight; ++y) {
        auto e = expected.row(y);
        auto a = actual.row(y);
        if (std::equal(e.begin(), e.end(), a.begin()))
            continue;
        for (int x = 0; x < pagewidth; ++x) {
            if (expected.get(x, y) == actual.get(x, y))
                continue;
            // Rows are visited top to bottom, so the first difference fixes the top and the
            // current row is the bottom.
            if (diff.count++ == 0) {
                diff.box = {x, y, x, y};
            } else {
                diff.box.left = std::min(diff.box.left, x);
                diff.box.right = std::max(diff.box.right, x);
                diff.box.bottom = y;
            }
        }
    }
    return diff;
}

std::string describedifference(const pagebitmap &expected, const pagebitmap &actual, int maxwidth,
                               int maxheight) {
    const pagediff diff = comparepages(expected, actual);
    if (diff.same())
        return {};
    const inkbox &b = diff.box;
    std::string out = std::to_string(diff.count) + " dot(s) differ in x " + std::to_string(b.left) +
                      ".." + std::to_string(b.right) + ", y " + std::to_string(b.top) + ".." +
                      std::to_string(b.bottom) + " (rows " + std::to_string(rowfrombottom(b.top)) +
                      ".." + std::to_string(rowfrombottom(b.bottom)) + " from the bottom)\n";

    // Show a little context around the differences, as far as the limits allow.
    constexpr int context = 2;
    // A box of columns 100..102 asks for 3 + 4 = 7 columns, drawn from 98 to 104. Limits below 1
    // count as 1.
    const int w = std::clamp(b.width() + 2 * context, 1, std::max(maxwidth, 1));
    const int h = std::clamp(b.height() + 2 * context, 1, std::max(maxheight, 1));
    // The origin is held at 0 first; a negative one would make clip() shorten the window by the
    // columns or rows off the page.
    const region r = clip(std::max(b.left - context, 0), std::max(b.top - context, 0), w, h);
    out += "region x " + std::to_string(r.x0) + ".." + std::to_string(r.x1) + ", y " +
           std::to_string(r.y0) + ".." + std::to_string(r.y1) + ": expected | actual | diff\n";
    for (int y = r.y0; y <= r.y1; ++y) {
        std::string e, a, d;
        for (int x = r.x0; x <= r.x1; ++x) {
            const bool ex = expected.get(x, y);
            const bool ac = actual.get(x, y);
            e += ex ? '#' : '.';
            a += ac ? '#' : '.';
            d += ex == ac ? (ex ? '#' : '.') : (ac ? '+' : '-');
        }
        out += e + " | " + a + " | " + d + '\n';
    }
    return out;
}

} // namespace p18
