// The rows a character reader delivers, in-process: every row number from
// 0 to hp - 1 once and in order, blank rows included, whatever the encoding.
// (On the page a row that is never delivered looks blank too.)
#include <gtest/gtest.h>

#include <cstdio>

#include "driver/diag.h"
#include "driver/settings.h"
#include "fontfmt/fontfmt.h"
#include "fonts/fonts.h"
#include "support/harness.h"
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"
#include "testlib/pxlwriter.h"

namespace {

// The defaulted comparison lets EXPECT_EQ compare whole vectors, row numbers as well as words.
struct row {
    int r;
    std::vector<uint32_t> words;
    bool operator==(const row &) const = default;
};
// Shared by the tests because the readers' callback gets just a character and a row number.
// SetUp() empties it, and a test that decodes twice must clear it in between.
std::vector<row> delivered;

// Copies the words out of rowbuf at once, since that buffer is shared by successive rows. The
// width is rounded up to whole words: 4 columns give 35 / 32 = 1, and 34 give 65 / 32 = 2.
void record(int c, int r) {
    const int words = (fontst.curfont->chars[c].wp + 31) / 32;
    delivered.push_back({r, std::vector<uint32_t>(rowbuf, rowbuf + words)});
}

class Rows : public ::testing::Test {
  protected:
    // The readers take no font or stream argument and work on what fontst points to, so the
    // pointers are set here, after resetfonts().
    void SetUp() override {
        resetdiag();
        setdefaults();
        resetfonts();
        delivered.clear();
        font.name = font.filename = "tst";
        font.scaledsize = font.designsize = 10 << 16;
        fontst.curfont = fontst.filefont = &font;
        fontst.fontstream = &stream;
        dviscale.conv = 0.0001;
    }
    // Runs while font and stream, which fontst still points to, exist.
    void TearDown() override { resetfonts(); }
    std::string consoletext() { return con.text(); }
    harness::consolecapture con;
    char_entry &ch(int c) { return font.chars[c]; }
    font_entry font;
    bytestream stream;
};

// Numbers the rows from 0 and gives each one word, so it fits characters of at most 32 columns.
std::vector<row> rows(std::initializer_list<uint32_t> words) {
    std::vector<row> v;
    int r = 0;
    for (uint32_t w : words)
        v.push_back({r++, {w}});
    return v;
}

TEST_F(Rows, GfSkipAndEocDeliverBlankRowsOnce) {
    using testlib::gfpaint;
    testlib::gfcharacter c;
    c.code = 'A';
    // In boc order: columns 0 to 2, rows -2 to 3, hence 3 - (-2) + 1 = 6 rows.
    c.box = std::array<int32_t, 4>{0, 2, -2, 3}; // six rows
    c.voff = 3;
    c.boc = testlib::gfboc::boc;
    // GF starts a row in white and changes colour after each paint. White 0, black 1 sets column 0
    // of row 0. The skip of 2 leaves rows 1 and 2 blank and goes to row 3, where white 1, black 1
    // sets column 1. Rows 4 and 5 are left to eoc.
    testlib::bytevector cmds = gfpaint(0);
    for (auto &b : {gfpaint(1), testlib::gfskip(2), gfpaint(1), gfpaint(1)})
        cmds.insert(cmds.end(), b.begin(), b.end());
    c.commands = cmds;
    testlib::gfwriter gf;
    gf.character(c);
    stream.openmem(gf.finish());
    ASSERT_EQ(readgf(), 0);
    EXPECT_EQ(ch('A').hp, 6);
    EXPECT_EQ(chargf('A', record), 0);
    EXPECT_EQ(delivered, rows({0x80000000u, 0, 0, 0x40000000u, 0, 0}));
    // Rows painted below min_n are never delivered.
    delivered.clear();
    // The box now holds n = 3 and n = 2, two rows. The skip goes from n = 3 to n = 0, so the
    // second painted pixel falls below the box.
    c.box = std::array<int32_t, 4>{0, 2, 2, 3};
    testlib::gfwriter short_box;
    short_box.character(c);
    stream.openmem(short_box.finish());
    ASSERT_EQ(readgf(), 0);
    EXPECT_EQ(chargf('A', record), 0);
    EXPECT_EQ(delivered, rows({0x80000000u, 0}));
    EXPECT_EQ(consoletext(), "");
}

TEST_F(Rows, PkRepeatCountsDeliverConsecutiveRows) {
    testlib::pkwriter pk;
    testlib::pkcharacter c = testlib::pkchar('A', {"#..#"}, 0, 0, 1 << 16, 5);
    // pkchar() took the height from the single glyph row. The runs below cover 1 + 2 + 2 + 3 = 8
    // pixels, two rows of 4, and the repeat count adds two more.
    c.height = 4;
    c.dyn_f = 8;
    c.black_first = true;
    // A repeat count of 2, then black 1, white 2, and a black run of 2 that
    // ends the repeated row and begins the last one.
    c.nybbles = std::vector<uint8_t>{14, 2, 1, 2, 2, 3};
    pk.character(c);
    stream.openmem(pk.finish());
    ASSERT_EQ(readpk(), 0);
    EXPECT_EQ(charpk('A', record), 0);
    EXPECT_EQ(delivered, rows({0x90000000u, 0x90000000u, 0x90000000u, 0x80000000u}));
    EXPECT_EQ(consoletext(), "");
}

TEST_F(Rows, PxlRowsCarryTheFileWords) {
    testlib::pxlwriter pxl;
    testlib::pxlcharacter g;
    g.code = 'A';
    // Three columns, yet the rows also have bits set far to the right. They must come through
    // unchanged, as the reader does not mask them.
    g.w = 3;
    g.h = 2;
    g.rows = {0xE0000001u, 0x4000FFFFu};
    pxl.character(g);
    stream.openmem(pxl.finish());
    ASSERT_EQ(readpxl(), 0);
    EXPECT_EQ(charpxl('A', record), 0);
    EXPECT_EQ(delivered, rows({0xE0000001u, 0x4000FFFFu}));
}

TEST_F(Rows, EmptyCharactersReturnAtOnce) {
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('A', {"#"}, 0, 0, 1 << 16, 5));
    stream.openmem(pk.finish());
    ASSERT_EQ(readpk(), 0);
    // A marked position: if it is still 5 after the call, the reader returned without touching the
    // stream for a character the font lacks.
    stream.seek(5, SEEK_SET);
    EXPECT_EQ(charpk('Z', record), 0);
    EXPECT_EQ(stream.tell(), 5);
    testlib::pxlwriter pxl;
    pxl.character(testlib::pxlglyph('A', {"#"}, 0, 0, 1 << 16));
    stream.openmem(pxl.finish());
    ASSERT_EQ(readpxl(), 0);
    stream.seek(5, SEEK_SET);
    EXPECT_EQ(charpxl('Z', record), 0);
    EXPECT_EQ(stream.tell(), 5);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(consoletext(), "");
}

} // namespace

namespace {

TEST_F(Rows, PxlRasterCutByTheEndDeliversOnlyWholeRows) {
    testlib::pxlcharacter g;
    g.code = 'A';
    g.w = 3;
    g.h = 3;
    g.rows = {0xE0000000u, 0x40000000u, 0xA0000000u};
    testlib::pxlwriter pxl;
    pxl.character(g);
    auto file = pxl.finish();
    stream.openmem(file);
    // The whole file is read first, so that the character's size and place are known before the
    // stream is swapped for the cut one.
    ASSERT_EQ(readpxl(), 0);
    // The raster starts after the identification word: keep it and one row.
    stream.openmem(std::vector<uint8_t>(file.begin(), file.begin() + 4 + 4));
    // Row 0 was complete and stays delivered; the missing row 1 ends the decoding with -1.
    EXPECT_EQ(charpxl('A', record), -1);
    EXPECT_EQ(delivered, rows({0xE0000000u}));
    EXPECT_NE(consoletext().find("charpxl():  PXL font file ends inside a character raster"),
              std::string::npos);
}

} // namespace
