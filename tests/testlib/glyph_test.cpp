/*
 * Checks the conversions between art, bitmap and words on a glyph one column wider than a word,
 * and the refusal of malformed art.
 */
#include "testlib/glyph.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testlib;

TEST(Glyph, ArtRoundTripsThroughBitmapAndWords) {
    // 33 columns: the last pixel falls into the second word of its row, as its top bit.
    const std::vector<std::string> art = {
        "#...............................#",
        ".X*.............................-",
        "________________________________ ",
    };
    const bitmap b = fromart(art);
    ASSERT_EQ(b.width, 33);
    ASSERT_EQ(b.height, 3);
    EXPECT_EQ(toart(b), (std::vector<std::string>{"#...............................#",
                                                  ".##..............................",
                                                  "................................."}));
    const std::vector<uint32_t> words = towords(b);
    // Columns 1 and 2 of the middle row give 0x40000000 | 0x20000000 = 0x60000000. Its column 32
    // is white, so its second word is 0.
    EXPECT_EQ(words, (std::vector<uint32_t>{0x80000000u, 0x80000000u, 0x60000000u, 0, 0, 0}));
    EXPECT_EQ(fromwords(33, 3, words), b);
}

TEST(Glyph, ArtWithTyposIsRefused) {
    EXPECT_THROW(fromart({"##.", "#."}), std::invalid_argument);
    EXPECT_THROW(fromart({"#o#"}), std::invalid_argument);
    // Empty input is no typo: it gives an empty bitmap without throwing.
    EXPECT_EQ(fromart({}).width, 0);
}
