// The printer stream: exact bytes for small pages and lines.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap/bitmap.h"
#include "driver/settings.h"
#include "printer/printer.h"
#include "support/harness.h"
#include "testlib/bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

using testlib::cat;

const bytes PAGESTART = {27, '3', 24};
const bytes PAGEEND = {27, '2', 12};
const bytes CRLF = {13, 10};

bytes crlfs(int n) {
    bytes b;
    for (int i = 0; i < n; ++i)
        b.insert(b.end(), CRLF.begin(), CRLF.end());
    return b;
}

// The count n is in columns, not bytes: data holds three bytes for each column. It goes out low
// byte first, so 1472 becomes 192, 5.
bytes graphics(int n, const bytes &data) {
    bytes b = {27, '*', 39, static_cast<uint8_t>(n % 256), static_cast<uint8_t>(n / 256)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The capture opens the printer stream in its constructor, before SetUp wipes the page, and
// TearDown closes the page store while dir and out still exist.
class Printer : public ::testing::Test {
  protected:
    void SetUp() override {
        setdefaults();
        getbmap();
        wipebmap();
    }
    void TearDown() override { closepagestore(); }
    bytes written() { return out.take(); }
    // Rows count from the bottom of the page, and column 0 is the highest bit of word 0. The bit
    // is ORed in, so ink already in the row stays.
    void set(int x, int r) { rowaddr(static_cast<int16_t>(r))[x / 32] |= 0x80000000u >> (x % 32); }
    support::workdir dir;
    harness::printcapture out;
};

TEST_F(Printer, BlankPagePrintsTopBandOnly) {
    prtbmap();
    EXPECT_EQ(written(), cat({PAGESTART, CRLF, PAGEEND}));
}

TEST_F(Printer, InkInRow23PrintsAllBandsAndRow24StopsAtBand1) {
    set(0, 23); // top row of band 0: the highest pin of byte 0
    prtbmap();
    // A page has 2016 / 24 = 84 bands, sent from the top down, so 83 blank ones, each a bare CRLF,
    // come before band 0.
    EXPECT_EQ(written(), cat({PAGESTART, crlfs(83), graphics(1, {0x80, 0, 0}), CRLF, PAGEEND}));
    // Without this the dot in row 23 would remain and band 0 would be printed as well.
    wipebmap();
    set(0, 24); // bottom row of band 1: the lowest pin of byte 2
    prtbmap();
    EXPECT_EQ(written(), cat({PAGESTART, crlfs(82), graphics(1, {0, 0, 0x01}), CRLF, PAGEEND}));
}

TEST_F(Printer, BandBytesFollowThePins) {
    // Rows 2015, 2008, 2007 and 1992 of the top band, in column 5.
    for (int r : {2015, 2008, 2007, 1992})
        set(5, r);
    prtbmap();
    // Six columns of three bytes, since the blanks after column 5 are not sent; column 5 starts at
    // byte 15. Rows 2015 and 2008 are the top and bottom pins of its first byte (0x80 | 0x01), row
    // 2007 the top pin of the second and row 1992 the bottom pin of the third.
    bytes data(18, 0);
    data[15] = 0x81;
    data[16] = 0x80;
    data[17] = 0x01;
    EXPECT_EQ(written(), cat({PAGESTART, graphics(6, data), CRLF, PAGEEND}));
}

TEST_F(Printer, FullWidthLine) {
    paintrect(0, 2015, 1472, 1);
    prtbmap();
    bytes data;
    for (int c = 0; c < 1472; ++c)
        data.insert(data.end(), {0x80, 0, 0});
    bytes want = cat({PAGESTART, graphics(1472, data), CRLF, PAGEEND});
    // The count follows three bytes of page start and three of graphics command: 1472 = 5 * 256 +
    // 192.
    EXPECT_EQ(want[6], 192);
    EXPECT_EQ(want[7], 5);
    EXPECT_EQ(written(), want);
}

// Lines built column by column: '#' is an inked column (all three bytes
// 0xFF), '.' a blank one.
bytes linefor(const std::string &cols, bool runlength) {
    // The setting stays as this call leaves it, so each case passes its own. cols may hold at most
    // LINEBYTES / 3 characters.
    settings.runlength = runlength;
    uint8_t line[LINEBYTES] = {};
    for (size_t c = 0; c < cols.size(); ++c)
        if (cols[c] == '#')
            std::memset(line + 3 * c, 0xFF, 3);
    harness::printcapture out;
    prtline(line);
    return out.take();
}

// The parentheses select the count-and-value constructor; braces would make a list of two bytes.
bytes inked(int n) { return bytes(static_cast<size_t>(3 * n), 0xFF); }
bytes blanks(int n) { return bytes(static_cast<size_t>(3 * n), 0); }
bytes spaces(int n) { return bytes(static_cast<size_t>(n), ' '); }

TEST_F(Printer, LinesWithAndWithoutRunLength) {
    const std::string gap39 = "#" + std::string(39, '.') + "#";
    // With run length on, a gap becomes one space per 18 columns, and the rest leads the next
    // graphics as zero columns: 39 = 2 * 18 + 3 gives two spaces, then 3 + 1 columns. A gap of 17
    // stays inside the graphics.
    struct {
        std::string cols;
        bool rle;
        bytes want;
    } cases[] = {
        {"", false, CRLF},
        {"#", false, cat({graphics(1, inked(1)), CRLF})},
        {"#...", false, cat({graphics(1, inked(1)), CRLF})},
        {gap39, false, cat({graphics(41, cat({inked(1), blanks(39), inked(1)})), CRLF})},
        {gap39, true,
         cat({graphics(1, inked(1)), spaces(2), graphics(4, cat({blanks(3), inked(1)})), CRLF})},
        {"#" + std::string(17, '.') + "#", true,
         cat({graphics(19, cat({inked(1), blanks(17), inked(1)})), CRLF})},
        {"#" + std::string(18, '.') + "#", true,
         cat({graphics(1, inked(1)), spaces(1), graphics(1, inked(1)), CRLF})},
        {std::string(40, '.') + "#", true,
         cat({spaces(2), graphics(5, cat({blanks(4), inked(1)})), CRLF})},
        {std::string(36, '.') + "#", true, cat({spaces(2), graphics(1, inked(1)), CRLF})},
    };
    for (auto &c : cases)
        EXPECT_EQ(linefor(c.cols, c.rle), c.want) << c.cols << " rle=" << c.rle;
}

} // namespace

namespace {

TEST(PackByte, TopRowIsTheHighestBit) {
    const uint32_t words[8] = {0x80000000u, 0, 0x80000001u, 0, 0, 0, 0, 1};
    const uint32_t *rows[8];
    for (int i = 0; i < 8; ++i)
        rows[i] = &words[i];
    // Words 0 and 2 have the leftmost bit set, giving 0x80 | 0x20; for the rightmost bit it is
    // words 2 and 7, giving 0x20 | 0x01.
    EXPECT_EQ(packbyte(rows, 0x80000000u), 0xA0);
    EXPECT_EQ(packbyte(rows, 1), 0x21);
    EXPECT_EQ(packbyte(rows, 2), 0x00);
}

} // namespace
