// Raster loading in-process: one decoding per character however often it
// is painted, the raster's size and layout, characters that get no raster,
// and rows that a reader delivers outside the raster.
#include <gtest/gtest.h>

#include <cstdio>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/settings.h"
#include "fontfmt/fontfmt.h"
#include "fonts/fonts.h"
#include "support/harness.h"
#include "testlib/pkwriter.h"

namespace {

// Counts calls of the two character procedures below, which is how the tests see whether
// loadchar() decoded anything. SetUp() sets it back to 0.
int decodings = 0;
// Installed as the font's charproc, so a decoding is counted and then done by the real PK reader.
int countingpk(int c, rowout_t out) {
    ++decodings;
    return charpk(c, out);
}

// Delivers a row of all ones at rows -1, hp, hp + 100 and hp - 1.
int strayrows(int c, rowout_t out) {
    ++decodings;
    // One fill serves all the calls, since the same buffer is offered under different row numbers.
    for (uint32_t &w : rowbuf)
        w = 0xFFFFFFFFu;
    const int hp = fontst.curfont->chars[c].hp;
    // For three rows these are -1, 3, 103, 32767 and 2. The valid row comes last, so it must still
    // be stored after the others were dropped.
    for (int r : {-1, hp, hp + 100, 32767, hp - 1})
        out(c, r);
    return 0;
}

class LoadChar : public ::testing::Test {
  protected:
    // The bitmap is obtained and wiped before a test paints, because whole words of the page are
    // compared later.
    void SetUp() override {
        resetdiag();
        setdefaults();
        resetfonts();
        getbmap();
        wipebmap();
        decodings = 0;
        font.name = font.filename = "tst";
        font.scaledsize = font.designsize = 10 << 16;
        fontst.curfont = fontst.filefont = &font;
        fontst.fontstream = &stream;
    }
    // The font is a member of the fixture, so its rasters are freed here. Characters without one
    // hold null, which delete[] accepts.
    void TearDown() override {
        for (char_entry &ce : font.chars)
            delete[] ce.raster;
        resetfonts();
        closepagestore();
    }
    // Loads a PK file of the packets into the font, as reldfont would.
    void loadpk(const std::vector<testlib::pkcharacter> &chars) {
        testlib::pkwriter pk;
        for (auto &c : chars)
            pk.character(c);
        stream.openmem(pk.finish());
        // A failure here returns from loadpk() and not from the test. The stream stays on this
        // file, as loadchar() reads the raster from it later.
        ASSERT_EQ(readpk(), 0);
        font.charproc = countingpk;
    }
    std::string consoletext() { return con.text(); }
    harness::consolecapture con;
    support::workdir dir;
    char_entry &ch(int c) { return font.chars[c]; }
    font_entry font;
    bytestream stream;
};

TEST_F(LoadChar, PaintingTwiceDecodesOnce) {
    loadpk({testlib::pkchar('A', {"##", "#."}, 0, 1, 1 << 16, 3)});
    xcp = 100;
    ycp = 1000;
    dispchar('A');
    // Kept to show that the second painting uses the same memory and does not load a new raster.
    const uint32_t *raster = ch('A').raster;
    ASSERT_NE(raster, nullptr);
    dispchar('A');
    EXPECT_EQ(decodings, 1);
    EXPECT_EQ(ch('A').paintcount, 2);
    EXPECT_EQ(ch('A').raster, raster);
    // Two rows of one word each.
    EXPECT_EQ(fontst.rasterused, 2u);
    EXPECT_EQ(raster[0], 0xC0000000u);
    EXPECT_EQ(raster[1], 0x80000000u);
    // The top row one above the reference row; columns 100 and 101.
    EXPECT_EQ(rowaddr(1001)[3], 0x0C000000u);
    // Column 100 is bit 4 of word 3, since 100 = 3 * 32 + 4, which gives 08000000. With column 101
    // the row above has 0C000000.
    EXPECT_EQ(rowaddr(1000)[3], 0x08000000u);
}

TEST_F(LoadChar, ThirtyThreeByTenTakesTwentyWords) {
    std::vector<std::string> g(10, "#..............................."
                                   "#");
    // Makes the top row differ from the other nine, so rows stored in the wrong order would show.
    g[0][1] = '#';
    loadpk({testlib::pkchar('A', g, 0, 9, 1 << 16, 34),
            testlib::pkchar('B', {"#"}, 0, 0, 1 << 16, 1)});
    // One word for 'B' first, then 2 words * 10 rows for 'A': the count adds up over the
    // characters of the file, 1 + 20 = 21.
    loadchar('B');
    EXPECT_EQ(fontst.rasterused, 1u);
    loadchar('A');
    EXPECT_EQ(fontst.rasterused, 21u);
    const uint32_t *r = ch('A').raster;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 0xC0000000u);
    EXPECT_EQ(r[1], 0x80000000u); // column 32: the first bit of the second word
    for (int row = 1; row < 10; ++row) {
        EXPECT_EQ(r[2 * row], 0x80000000u) << row;
        EXPECT_EQ(r[2 * row + 1], 0x80000000u) << row;
    }
    // Loading alone does not count as painting.
    EXPECT_EQ(ch('A').paintcount, 0);
}

TEST_F(LoadChar, RasterMemoryOfAFileIsBounded) {
    std::vector<std::string> g(10, "#..............................."
                                   "#");
    loadpk({testlib::pkchar('A', g, 0, 9, 1 << 16, 34),
            testlib::pkchar('B', {"#"}, 0, 0, 1 << 16, 1)});
    fontst.rasterused = MAXRASTERTOTAL - 20; // just room for 'A'
    loadchar('A');
    // The limit itself may be reached. 'B' needs one word more, so it must fail before it gets a
    // raster.
    EXPECT_EQ(fontst.rasterused, MAXRASTERTOTAL);
    EXPECT_THROW(loadchar('B'), fatal_exit);
    EXPECT_EQ(ch('B').raster, nullptr);
}

TEST_F(LoadChar, CharactersWithoutARaster) {
    testlib::pkcharacter empty = testlib::pkchar('E', {"#"}, 0, 0, 1 << 16, 4);
    empty.height = 0;
    testlib::pkcharacter wide = testlib::pkchar('W', {"#"}, 0, 0, 1 << 16, 4);
    wide.width = 2017;
    loadpk({empty, wide});
    // A height of 0, a width that is refused, and a code the font does not define. The refused one
    // alone prints a message.
    for (int c : {'E', 'W', 'Z'}) {
        loadchar(c);
        EXPECT_EQ(font.chars[c].raster, nullptr) << c;
        EXPECT_EQ(font.chars[c].wp <= 0 || font.chars[c].hp <= 0, true) << c;
    }
    EXPECT_EQ(fontst.rasterused, 0u);
    // The size is checked before the character procedure is called.
    EXPECT_EQ(decodings, 0);
    EXPECT_EQ(ch('W').pixwidth, 4); // still advances
    EXPECT_EQ(consoletext(),
              "\r\nloadchar():  Character 87 of font [tst] is too large (2017 x 1 pixels)--left "
              "blank\r\n");
    // A refused character is a zero size character from then on.
    const std::string before = consoletext();
    loadchar('W');
    EXPECT_EQ(consoletext(), before);
}

TEST_F(LoadChar, RowsOutsideTheRasterAreDropped) {
    loadpk({testlib::pkchar('A', {std::string(40, '#'), std::string(40, '#'), std::string(40, '#')},
                            0, 2, 1 << 16, 40)});
    font.charproc = strayrows;
    loadchar('A');
    EXPECT_EQ(decodings, 1);
    const uint32_t *r = ch('A').raster;
    ASSERT_NE(r, nullptr);
    // Forty columns take two words a row, so row 2 is words 4 and 5, and rows nobody delivered
    // read as zero. Stray row -1 would land in words -2 and -1, row 3 in words 6 and 7. Word 5 is
    // all ones although 8 of its columns are used: words are stored unmasked.
    const uint32_t want[6] = {0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r[i], want[i]) << i;
    EXPECT_EQ(fontst.rasterused, 6u);
}

} // namespace
