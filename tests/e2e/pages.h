// Whole printed pages as pictures, for the end-to-end tests: the pages that
// dvidot's printer stream shows, the peer's PBM pages, the preview tool's PNG
// pages, and how closely two pictures match.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "preview/p18decode.h"
#include "support/harness.h"
#include "support/png.h"
#include "support/tempdir.h"

namespace pages {

namespace fs = std::filesystem;

using bitmap = std::vector<uint8_t>; // 1472 x 2016, one byte per pixel, top row first
constexpr int W = 1472, H = 2016;

inline bitmap frompage(const p18::pagebitmap &p) {
    bitmap b(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b[static_cast<size_t>(y) * W + x] = p.get(x, y);
    return b;
}

inline bitmap readpbm(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    // A header of three fields, with comments from "#" to the end of a line.
    auto field = [&f]() {
        std::string t;
        while (t.empty() && f) {
            int c = f.get();
            if (c == '#')
                while (f && f.get() != '\n') {
                }
            else if (!std::isspace(c) && c != EOF)
                for (t += static_cast<char>(c); f && !std::isspace(f.peek());
                     t += static_cast<char>(f.get())) {
                }
        }
        return t;
    };
    std::string magic = field();
    int w = std::atoi(field().c_str()), h = std::atoi(field().c_str());
    f.get();
    EXPECT_EQ(magic, "P4");
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    bitmap b(static_cast<size_t>(W) * H);
    std::vector<char> row(W / 8);
    for (int y = 0; y < H; ++y) {
        f.read(row.data(), W / 8);
        for (int x = 0; x < W; ++x)
            b[static_cast<size_t>(y) * W + x] =
                (static_cast<uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1;
    }
    return b;
}

// The share of a's black pixels that have a black pixel of b within one dot.
inline double matched(const bitmap &a, const bitmap &b, long &black) {
    long hit = 0;
    black = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!a[static_cast<size_t>(y) * W + x])
                continue;
            ++black;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    found = yy >= 0 && yy < H && xx >= 0 && xx < W &&
                            b[static_cast<size_t>(yy) * W + xx];
                }
            hit += found;
        }
    return black ? static_cast<double>(hit) / black : 1.0;
}

// A 1-bit grey PNG as the preview tool writes it (black = 0).
inline bitmap readpng(const fs::path &path) {
    const support::greyimage img = support::readpng(path);
    bitmap b;
    if (!img.error.empty()) {
        ADD_FAILURE() << "cannot read " << img.error;
        return b;
    }
    EXPECT_EQ(img.width, W);
    EXPECT_EQ(img.height, H);
    b.resize(img.grey.size());
    for (size_t i = 0; i < img.grey.size(); ++i)
        b[i] = img.grey[i] < 128;
    return b;
}

inline std::vector<p18::decodedpage> decode(const fs::path &p18file) {
    auto bytes = support::readfile(p18file);
    return p18::decode(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

// The work directory of a whole test suite: the documents typeset and the fonts made once for
// all its tests. It is removed at the end unless DVIDOT_KEEP is set, to look at what a failing
// test left behind.
inline fs::path suitedir(const std::string &prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl;
}

inline void removesuitedir(const fs::path &dir) {
    if (dir.empty() || std::getenv("DVIDOT_KEEP"))
        return;
    support::keepprints(dir);
    fs::remove_all(dir);
}

} // namespace pages
