#include "testlib/pxlwriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testlib;

namespace {

uint32_t word(const bytevector &b, size_t at) {
    return uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 |
           b.at(at + 3);
}

} // namespace

TEST(pxlwriter, LayoutIsThePublishedOne) {
    // A glyph 33 pixels wide has two words per row; the second comes in as words, the way a
    // glyph decoded from another font would.
    const pxlcharacter wide =
        pxlglyph(0, {"#...............................#", ".##.............................."}, -1,
                 1, 0x123456);
    pxlcharacter narrow;
    narrow.code = 127;
    narrow.w = 3;
    narrow.h = 1;
    narrow.xoff = 2;
    narrow.yoff = -3;
    narrow.tfm = -5;
    narrow.rows = {0xa000000fu}; // bits right of the glyph are copied as they are
    pxlwriter pxl;
    pxl.character(wide);
    pxl.character(narrow);
    const bytevector f =
        pxl.finish({.checksum = 0xdeadbeef, .magnification = 1500, .designsize = 12u << 20});

    ASSERT_EQ(f.size() % 4, 0u);
    EXPECT_EQ(word(f, 0), 1001u);
    const size_t end = f.size();
    EXPECT_EQ(word(f, end - 4), 1001u);
    EXPECT_EQ(word(f, end - 20), 0xdeadbeefu);
    EXPECT_EQ(word(f, end - 16), 1500u);
    EXPECT_EQ(word(f, end - 12), 12u << 20);
    const size_t dir = 4 * size_t{word(f, end - 8)};
    ASSERT_EQ(dir + 128 * 16 + 20, end); // the directory runs straight into the trailer

    auto entry = [&](int code) { return dir + 16 * static_cast<size_t>(code); };
    EXPECT_EQ(word(f, entry(0)), 33u << 16 | 2u);         // width, height
    EXPECT_EQ(word(f, entry(0) + 4), 0xffffu << 16 | 1u); // x offset -1, y offset 1
    EXPECT_EQ(word(f, entry(0) + 12), 0x123456u);
    const size_t r0 = 4 * size_t{word(f, entry(0) + 8)};
    EXPECT_EQ(word(f, r0), 0x80000000u);
    EXPECT_EQ(word(f, r0 + 4), 0x80000000u);
    EXPECT_EQ(word(f, r0 + 8), 0x60000000u);
    EXPECT_EQ(word(f, r0 + 12), 0u);

    EXPECT_EQ(word(f, entry(127)), 3u << 16 | 1u);
    EXPECT_EQ(word(f, entry(127) + 4), 2u << 16 | 0xfffdu);
    EXPECT_EQ(word(f, entry(127) + 12), 0xfffffffbu);
    EXPECT_EQ(word(f, 4 * size_t{word(f, entry(127) + 8)}), 0xa000000fu);

    for (int code = 1; code < 127; ++code)
        for (size_t k = 0; k < 16; k += 4)
            ASSERT_EQ(word(f, entry(code) + k), 0u) << code;
}

TEST(pxlwriter, RefusesWhatThePublishedFormatCannotHold) {
    pxlwriter pxl;
    EXPECT_THROW(pxl.character(pxlglyph(128, {"#"}, 0, 0, 0)), std::invalid_argument);
    pxlcharacter shortrows = pxlglyph(1, {"#", "#"}, 0, 0, 0);
    shortrows.rows.pop_back();
    EXPECT_THROW(pxl.character(shortrows), std::invalid_argument);
}
