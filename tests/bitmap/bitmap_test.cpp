// The page bitmap store, rule painting and character painting.
#include <gtest/gtest.h>

#include <filesystem>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/settings.h"
#include "fonts/fonts.h"
#include "support/harness.h"

namespace {

// Column 0 is the top bit of word 0, so x = 33 tests 0x40000000 in word 1. The row is fetched
// through rowaddr, so a look at a row outside the current window moves the window and counts as a
// swap. x must lie in 0..1471, as nothing here checks it.
bool pixel(int x, int r) {
    return rowaddr(static_cast<int16_t>(r))[x / 32] & (0x80000000u >> (x % 32));
}

// Both ends are included: from 28 to 35 gives eight characters, the leftmost column first.
std::string rowtext(int r, int from, int to) {
    std::string s;
    for (int x = from; x <= to; ++x)
        s += pixel(x, r) ? '#' : '.';
    return s;
}

class bitmap : public ::testing::Test {
  protected:
    // getbmap has to come before the first wipe. The member dir is constructed before SetUp and
    // destroyed after TearDown, so the store is closed while the directory object still exists.
    void SetUp() override {
        getbmap();
        wipebmap();
    }
    void TearDown() override { closepagestore(); }
    support::workdir dir;
};

// The four files exist from the first wipe on, readable by their owner
// only; a wipe writes nothing to them and leaves every band known blank.
TEST_F(bitmap, WipeLeavesFourFilesABlankPageAndWindowZero) {
    for (const char *n : scratchnames)
        EXPECT_EQ(std::filesystem::status(n).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << n;
    // One row in each 504-row quarter of the page, from the top down, so that the wipe has ink to
    // forget in all four.
    for (int r : {2015, 1300, 600, 0})
        rowaddr(static_cast<int16_t>(r))[7] = 0xFFFFFFFFu;
    // Taken after the painting, so that only the transfers of the wipe itself are compared; the
    // rows are read back after that comparison because rowaddr may page.
    const pagestore_stats before = pagestats();
    wipebmap();
    EXPECT_EQ(pagestats().writes, before.writes);
    EXPECT_EQ(pagestats().reads, before.reads);
    for (const char *n : scratchnames)
        EXPECT_TRUE(std::filesystem::is_regular_file(n)) << n;
    for (int b = 0; b < PAGEHEIGHT / BANDROWS; ++b)
        EXPECT_FALSE(bandinked(b)) << b;
    EXPECT_EQ(currentwindow(), 0);
    // The wipe wrote nothing to the files, so this catches old ink coming back when a quarter is
    // brought into the window again.
    for (int r : {2015, 1300, 600, 0})
        EXPECT_EQ(rowaddr(static_cast<int16_t>(r))[7], 0u) << r;
}

TEST_F(bitmap, WindowChoice) {
    // The order matters, as each step starts from the window the step before it left. Windows
    // overlap: row 1008 moves window 0 to window 1, but is already covered when window 2 is
    // current and then costs no swap.
    struct {
        int row, window;
        bool pages;
    } steps[] = {
        {755, 0, false}, {1007, 0, false}, {1008, 1, true},  {1260, 1, false},
        {504, 1, false}, {1512, 2, true},  {1008, 2, false}, {503, 0, true},
        {1259, 1, true}, {2015, 2, true},  {1511, 2, false}, {0, 0, true},
    };
    for (auto &s : steps) {
        long before = swapcount();
        rowaddr(static_cast<int16_t>(s.row));
        EXPECT_EQ(currentwindow(), s.window) << s.row;
        EXPECT_EQ(swapcount() - before, s.pages ? 1 : 0) << s.row;
    }
}

TEST_F(bitmap, PixelsSurvivePaging) {
    // Rows 1700 and 0 have no window in common, so each access below pushes the other row out. The
    // pointer from rowaddr is used at once and not kept over another call.
    rowaddr(1700)[3] = 0x12345678u;
    rowaddr(0)[45] = 1;
    EXPECT_EQ(currentwindow(), 0);
    EXPECT_EQ(rowaddr(1700)[3], 0x12345678u);
    EXPECT_EQ(rowaddr(0)[45], 1u);
    wipebmap();
    EXPECT_EQ(rowaddr(1700)[3], 0u);
    EXPECT_EQ(rowaddr(0)[45], 0u);
}

TEST_F(bitmap, BandsPageAtMostOnce) {
    for (int band = 83; band >= 0; --band) {
        long before = swapcount();
        // Walks a band from its top row down, 2015 to 1992 for band 83. A quarter is 504 = 21 * 24
        // rows, so no band lies across a quarter boundary and one swap is enough.
        for (int i = 0; i < 24; ++i)
            rowaddr(static_cast<int16_t>(24 * band + 23 - i));
        EXPECT_LE(swapcount() - before, 1) << band;
    }
}

TEST_F(bitmap, PaintRect) {
    paintrect(0, 0, 1472, 1);
    for (int w = 0; w < 46; ++w)
        EXPECT_EQ(rowaddr(0)[w], 0xFFFFFFFFu);
    // The rectangle grows right and up from its lower left corner: columns 30..33 and rows 10 and
    // 11. It also crosses from word 0 into word 1.
    paintrect(30, 10, 4, 2);
    EXPECT_EQ(rowtext(10, 28, 35), "..####..");
    EXPECT_EQ(rowtext(11, 28, 35), "..####..");
    EXPECT_EQ(rowtext(12, 28, 35), "........");
    // Columns -10..9 are asked for and 0..9 remain, so clipping on the left has to shorten the
    // width too.
    paintrect(-10, 5, 20, 1);
    EXPECT_EQ(rowtext(5, 0, 11), "##########..");
    paintrect(1470, 2015, 10, 5); // clipped at the top right corner
    EXPECT_EQ(rowtext(2015, 1468, 1471), "..##");
    // Columns 64..127 end exactly on a word boundary, where a wrong end mask would spill into word
    // 4 or lose word 3.
    paintrect(64, 20, 64, 1); // whole words only
    EXPECT_EQ(rowaddr(20)[1], 0u);
    EXPECT_EQ(rowaddr(20)[2], 0xFFFFFFFFu);
    EXPECT_EQ(rowaddr(20)[3], 0xFFFFFFFFu);
    EXPECT_EQ(rowaddr(20)[4], 0u);
}

TEST_F(bitmap, OffPageRectsPaintNothingAndNeverPage) {
    long before = swapcount();
    // The first four lie just outside one edge each; for example, -20 + 20 ends right before
    // column 0. The last two are empty by width or height and sit at row 1500, outside window 0,
    // so touching a row for them would show up as a swap.
    const int16_t cases[][4] = {{-20, 100, 20, 5}, {1472, 100, 5, 5}, {10, -5, 5, 5},
                                {10, 2016, 5, 5},  {10, 1500, 0, 5},  {10, 1500, 5, -3}};
    for (auto &c : cases)
        paintrect(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(swapcount(), before);
    for (int r = 0; r < 1008; ++r)
        for (int w = 0; w < 46; ++w)
            ASSERT_EQ(rowaddr(static_cast<int16_t>(r))[w], 0u);
}

// A one-character font whose raster is given as ASCII art.
struct artfont {
    // The global current font points into this object while it lives, and the object owns the
    // raster. So it must not be copied, and only one should exist at a time, because the
    // destructor clears the pointer.
    font_entry f;
    // art needs at least one string, and the strings must all be as long as the first. art[0] is
    // the top row.
    explicit artfont(std::vector<std::string> art, int xoff, int yoff) {
        char_entry &ce = f.chars[65];
        ce.wp = static_cast<int16_t>(art[0].size());
        ce.hp = static_cast<int16_t>(art.size());
        ce.xoffp = static_cast<int16_t>(xoff);
        ce.yoffp = static_cast<int16_t>(yoff);
        // Rows are padded to whole words: 40 columns give (40 + 31) / 32 = 2 words.
        int words = (ce.wp + 31) / 32;
        // The trailing parentheses zero the array, which the loop relies on because it only ORs
        // bits in.
        ce.raster = new uint32_t[static_cast<size_t>(words * ce.hp)]();
        for (int r = 0; r < ce.hp; ++r)
            for (int x = 0; x < ce.wp; ++x)
                if (art[r][x] == '#')
                    ce.raster[r * words + x / 32] |= 0x80000000u >> (x % 32);
        fontst.curfont = &f;
    }
    ~artfont() {
        delete[] f.chars[65].raster;
        fontst.curfont = nullptr;
    }
};

TEST_F(bitmap, DispcharPlacesRasterByReferencePoint) {
    artfont font({"#........#", "##......##"}, 3, 1);
    xcp = 100;
    ycp = 500;
    dispchar(65);
    // The raster's left column is xcp - xoffp = 97; its row yoffp lies on ycp.
    EXPECT_EQ(rowtext(501, 96, 107), ".#........#.");
    EXPECT_EQ(rowtext(500, 96, 107), ".##......##.");
    EXPECT_EQ(font.f.chars[65].paintcount, 1);
    // Columns 97..106 all lie in word 3, so its neighbours must stay clear.
    EXPECT_EQ(rowaddr(500)[2], 0u);
    EXPECT_EQ(rowaddr(500)[4], 0u);
}

TEST_F(bitmap, DispcharSplitsAndClipsWords) {
    // Forty columns need two raster words, but from column 30 they spread over three page words: 2
    // bits, 32 bits and 6 bits.
    artfont font({std::string(40, '#')}, 0, 0);
    xcp = 30;
    ycp = 50;
    dispchar(65); // columns 30..69 over words 0, 1 and 2
    EXPECT_EQ(rowaddr(50)[0], 0x3u);
    EXPECT_EQ(rowaddr(50)[1], 0xFFFFFFFFu);
    EXPECT_EQ(rowaddr(50)[2], 0xFC000000u);
    xcp = -5;
    ycp = 60;
    dispchar(65); // pixels 5.. land on columns 0..34
    EXPECT_EQ(rowtext(60, 0, 36), std::string(35, '#') + "..");
    xcp = 1450;
    ycp = 70;
    dispchar(65); // keeps columns up to 1471, the next row stays clear
    EXPECT_EQ(rowtext(70, 1448, 1471), ".." + std::string(22, '#'));
    // Ink running past word 45 would land in an adjacent row, so the rows on both sides are
    // checked.
    EXPECT_EQ(rowaddr(69)[0], 0u);
    EXPECT_EQ(rowaddr(71)[0], 0u);
}

TEST_F(bitmap, DispcharDropsRowsOffThePageWithoutPaging) {
    artfont font({"#", "#", "#"}, 0, 0);
    long before = swapcount();
    xcp = 10;
    ycp = 2017; // all rows at 2015..2017: two above the top
    dispchar(65);
    // Row 2015 is in the window dispchar just left current, so this look adds no swap to the count
    // below.
    EXPECT_TRUE(pixel(10, 2015));
    ycp = 1; // rows 1, 0, -1
    dispchar(65);
    EXPECT_TRUE(pixel(10, 0));
    EXPECT_TRUE(pixel(10, 1));
    EXPECT_EQ(swapcount() - before, 2); // one window change each way, none for the dropped rows
}

TEST_F(bitmap, RasterTraceGoesToStandardOutput) {
    artfont font({"##........", "#........#"}, 1, 2);
    settings.tracebits = TRACE_RASTER;
    xcp = 10;
    ycp = 20;
    // Flushed before the capture so that earlier buffered text stays out of it, and again after
    // dispchar so that its text gets in.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    dispchar(65);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    settings.tracebits = 0;
    // The corner is the lower left one: the raster covers rows 22 and 21. In the second raster
    // line, columns 0 and 9 give 0x80000000 | 0x00400000.
    EXPECT_EQ(out, "\r\ndispchar(): (xcp,ycp) = (10,20) (xcorner,ycorner) = (9,21)\r\n"
                   "            (wp,hp) = (10,2)  (xoffp,yoffp) = (1,2)\r\n"
                   " c0000000\r\n 80400000\r\n");
}

// Does not use the fixture, whose SetUp would wipe, and so create the files, before the link is
// planted. The link's target does not exist, so an open that followed the link would create it;
// the last check would see that.
TEST(BitmapScratch, PlantedSymlinkIsRefusedAndLeftAlone) {
    support::workdir dir;
    const auto target = dir.path() / "elsewhere";
    std::filesystem::create_symlink(target, "XXXXXXXX.TMA");
    {
        harness::consolecapture con;
        getbmap();
        EXPECT_THROW(wipebmap(), fatal_exit);
        // Closing after the failed wipe must not remove the link either.
        closepagestore();
    }
    EXPECT_TRUE(std::filesystem::is_symlink("XXXXXXXX.TMA"));
    EXPECT_FALSE(std::filesystem::exists("XXXXXXXX.TMB"));
    EXPECT_FALSE(std::filesystem::exists(target));
}

} // namespace
