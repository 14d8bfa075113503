// Page comparison and ASCII art for test failure messages. Works on decoded
// pages only, so a test can state what a page must look like without
// knowing how the stream encoded it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "preview/p18decode.h"

namespace p18 {

// The region of `width` x `height` dots with its top-left dot at (x, y), y
// from the top, as one line per row ('#' ink, '.' blank), each ending in
// '\n'. Parts of the region off the page are left out.
std::string asciiart(const pagebitmap &page, int x, int y, int width, int height);

// Inks the dots drawn as '#' (or 'X') in `rows`, the first row at y (from the
// top) and the first character at column x; '.' and ' ' leave a dot as it
// is. Throws std::invalid_argument for any other character and
// std::out_of_range for ink that falls off the page.
void stamp(pagebitmap &page, int x, int y, std::initializer_list<std::string_view> rows);

struct pagediff {
    std::size_t count = 0; // dots that differ
    inkbox box;            // around all of them
    bool same() const noexcept { return count == 0; }
};

pagediff comparepages(const pagebitmap &expected, const pagebitmap &actual);

// Empty when the pages are equal. Otherwise a report for a failure message:
// how many dots differ and where, and the region around the differences
// (at most maxwidth x maxheight dots, from the top-left difference on) as
// three blocks side by side: expected, actual, and a map where '+' is ink
// only in actual and '-' ink only in expected.
std::string describedifference(const pagebitmap &expected, const pagebitmap &actual,
                               int maxwidth = 40, int maxheight = 32);

} // namespace p18
