// The PK reader through the driver: packet forms, both raster encodings,
// packed numbers and repeat counts, specials, and damaged rasters. Every
// glyph is checked on the decoded page.
#include <gtest/gtest.h>

#include "support/fonttest.h"
#include "testlib/pkwriter.h"

using namespace fonttest;
using testlib::pkcharacter;
using testlib::pkform;
using testlib::pkwriter;

namespace {

// Rows run from top to bottom and # is a black pixel. The two glyphs differ in width (5 and 4) and
// in ink (14 and 15 pixels), so a mix-up of the two shows in the comparisons.
const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};
const std::vector<std::string> GLYPH_B = {"####", "#..#", "###.", "#..#", "####"};

// The vertical offset 4 is the height less one, which puts the bottom row on the baseline. Tests
// that place something below B rely on this.
pkcharacter glyph_b() { return testlib::pkchar('B', GLYPH_B, 0, 4, tfm_px(5), 5); }

// A packet of hand-written nybbles for a w x h character.
pkcharacter nybbles(uint32_t code, int w, int h, int dyn_f, bool black, std::vector<uint8_t> nyb) {
    // The TFM width is w + 2 pixels, so an 8-wide character moves the position by 10. A test that
    // changes the width afterwards must also set the widths it needs.
    return testlib::pknybbleschar(code, w, h, dyn_f, black, std::move(nyb), tfm_px(w + 2));
}

using testlib::cat;

const std::string MOREBITS = "charpk():  Bad PK font file--more bits than required";
const std::string ENDSINSIDE = "charpk():  PK font file ends inside a character raster";

// A is checked at its own offsets and B at A's rounded escapement. B also proves that the reader
// found the next packet, since a wrong packet length would leave it inside the junk or the raster.
// The offset -200 does not fit a signed byte and so needs a form with wider fields.
TEST(PkFile, PacketFormsAndTheirLengths) {
    // Junk after a raster is skipped by the packet length alone; the bytes
    // would be fatal if they were read as specials.
    struct {
        const char *what;
        pkform form;
        int32_t hoff, voff;
        double dx;
        // Bytes appended after the raster and counted in the packet length. 600 pushes the length
        // past one byte, and 65536 + 300 pushes it past two, so the length bits in the flag byte
        // must be used.
        size_t junk;
        // The escapement dx rounded to whole pixels: 5.5 gives 6 and 4.49 gives 4.
        int pixwidth;
    } cases[] = {
        {"short", pkform::shortform, 0, 4, 6, 0, 6},
        {"short, length of f x 256 + byte", pkform::shortform, 1, 5, 6, 600, 6},
        {"extended short", pkform::extendedshort, -200, -2, 7, 0, 7},
        {"extended short, length of (f mod 4) x 65536 + 2 bytes", pkform::extendedshort, 2, 3, 7,
         65536 + 300, 7},
        {"long", pkform::longform, 2, 9, 5.5, 0, 6},
        {"long, negative offsets", pkform::longform, -3, -1, 4.49, 0, 4},
    };
    for (auto &c : cases) {
        support::workdir dir;
        pkwriter pk;
        pkcharacter a = testlib::pkchar('A', GLYPH_A, c.hoff, c.voff, tfm_px(c.dx), 0);
        // The escapement is 16.16 fixed point, so 5.5 pixels is stored as 360448. This replaces
        // the 0 passed to pkchar above.
        a.dx = static_cast<int32_t>(std::lround(c.dx * 65536));
        a.dy = 3 << 16; // kept in the record, never used for positions
        a.form = c.form;
        if (c.junk) {
            // The packet length counts what follows the character code: 3 + 1 + 4 x 1 = 8 header
            // bytes in the short form, 3 + 5 x 2 = 13 in the extended short one. A long-form case
            // with junk would need its own size here.
            size_t header = c.form == pkform::shortform ? 8 : 13;
            a.packetlength =
                static_cast<uint32_t>(testlib::pkpack(a.bitmap).bytes.size() + header + c.junk);
        }
        pk.character(a);
        pk.raw(testlib::bytevector(c.junk, 0xFF));
        pk.character(glyph_b());
        support::writefile("fonts/174/forms.pk", pk.finish());
        auto p = print(doc("forms", {'A', 'B'}), {"-d128"});
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(tracedhh(p.r.console), (std::vector<int>{X0, X0 + c.pixwidth})) << c.what;
        EXPECT_EQ(glyph(p.page(), c.hoff, c.voff, 5, 5), art(GLYPH_A)) << c.what;
        EXPECT_EQ(glyph(p.page(), 0, 4, 4, 5, c.pixwidth), art(GLYPH_B)) << c.what;
        // The total catches ink outside the two cropped areas. It needs glyphs that do not
        // overlap: in the last case A and B share columns 4 to 7, but A starts one row below the
        // baseline where B ends.
        EXPECT_EQ(p.page().inkcount(), inkof(GLYPH_A) + inkof(GLYPH_B)) << c.what;
    }
}

// Values 0 to 13 select run counts with different splits between one-nybble and two-nybble
// numbers, and 14 selects the plain bitmap. All 15 copies go into one font and must decode to the
// same pixels.
TEST(PkFile, EveryDynFDecodesTheSameGlyph) {
    // Repeated rows, solid rows that the runs cover, a word boundary inside
    // the row and a last run that ends the raster exactly.
    const std::vector<std::string> g = {
        "........................................", "####################....................",
        "####################....................", "####################....................",
        "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.", "########################################",
        "########################################", "...................................#####",
    };
    support::workdir dir;
    pkwriter pk;
    std::vector<uint32_t> codes;
    for (int f = 0; f <= 14; ++f) {
        // The escapement of 44 leaves 4 blank columns after the 40-wide glyph, so copy f starts at
        // 44 x f and neighbours never touch.
        pkcharacter c = testlib::pkchar('a' + f, g, 0, 7, tfm_px(44), 44);
        c.dyn_f = f;
        pk.character(c);
        codes.push_back('a' + f);
    }
    support::writefile("fonts/174/dynf.pk", pk.finish());
    auto p = print(doc("dynf", codes));
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_EQ(p.r.console, "");
    for (int f = 0; f <= 14; ++f)
        EXPECT_EQ(glyph(p.page(), 0, 7, 40, 8, 44 * f), art(g)) << "dyn_f " << f;
    EXPECT_EQ(p.page().inkcount(), 15 * inkof(g));
}

// In the 3 x 3 glyph the rows start at bits 0, 3 and 6, and the last pixel is the first bit of the
// second byte. A reader that began each row on a new byte would get the second row wrong.
TEST(PkFile, BitmapRowsRunOnWithoutAlignment) {
    const std::vector<std::vector<std::string>> glyphs = {
        {"#.#", ".#.", "##."}, // 9 bits: one byte and one bit
        {"#.................................#", ".##################################",
         "..................................#"}, // rows that cross a word and a byte
    };
    for (auto &g : glyphs) {
        support::workdir dir;
        pkwriter pk;
        pkcharacter c = testlib::pkchar('A', g, 0, 2, tfm_px(40), 40);
        // 14 forces the bitmap encoding, whatever would pack smaller.
        c.dyn_f = 14;
        pk.character(c);
        support::writefile("fonts/174/bits.pk", pk.finish());
        auto p = print(doc("bits", {'A'}));
        ASSERT_EQ(p.r.code, 0) << p.r.console;
        EXPECT_EQ(glyph(p.page(), 0, 2, static_cast<int>(g[0].size()), 3), art(g));
        EXPECT_EQ(p.page().inkcount(), inkof(g));
    }
}

// The nybbles are written by hand so that a case fixes the exact encoding. Runs alternate in
// colour from black and flow across row ends, while a repeat count applies to the row in which it
// appears.
TEST(PkFile, PackedNumbersAndRepeatCounts) {
    using N = std::vector<uint8_t>;
    auto row = [](int n, char ch) { return std::string(static_cast<size_t>(n), ch); };
    // The 21 rows are one decoded row plus 20 repeats. With dyn_f 8, 20 is the nybble pair 9, 11:
    // (9 - 9) x 16 + 11 + 9.
    const std::vector<std::string> bars(21, "#..#");
    // For numbers with leading zeros the value is the hex number - 15 + (13 - dyn_f) x 16 + dyn_f.
    // So 0, 1, 0 gives 16 - 15 + 0 + 13 = 14 at dyn_f 13 and 16 - 15 + 208 + 0 = 209 at dyn_f 0.
    // Two zeros announce three digits: 256 - 15 + 128 + 5 = 374 at dyn_f 5.
    struct {
        const char *what;
        int w, h, dyn_f;
        N nyb;
        std::vector<std::string> rows;
        // True when the runs or repeats ask for more pixels than w x h. In the case 1, 2, 7, 3 the
        // black 7 uses 1 pixel to end row one and 4 to fill row two, which leaves 2 too many.
        bool morebits;
    } cases[] = {
        {"nybble 15 repeats the row once",
         4,
         3,
         8,
         {15, 1, 2, 1, 1, 2, 1},
         {"#..#", "#..#", ".##."},
         false},
        {"14 and a number", 4, 4, 8, {14, 3, 1, 2, 1}, {bars.begin(), bars.begin() + 4}, false},
        {"14 and a two-nybble number", 4, 21, 8,
         cat({{14}, testlib::pkpackednumber(20, 8), {1, 2, 1}}), bars, false},
        {"a second count replaces the first",
         4,
         2,
         8,
         {14, 3, 1, 15, 2, 1},
         {"#..#", "#..#"},
         false},
        {"a count beyond the last row", 4, 3, 8, {14, 5, 1, 2, 1}, {"#..#", "#..#", "#..#"}, true},
        {"one zero nybble, dyn_f 13", 14, 1, 13, {0, 1, 0}, {row(14, '#')}, false},
        {"one zero nybble, dyn_f 0", 209, 1, 0, {0, 1, 0}, {row(209, '#')}, false},
        {"two zero nybbles, dyn_f 5", 374, 1, 5, {0, 0, 1, 0, 0}, {row(374, '#')}, false},
        {"width 32, black 40 carries 8 into the next row",
         32,
         2,
         0,
         cat({testlib::pkpackednumber(40, 0), testlib::pkpackednumber(24, 0)}),
         {row(32, '#'), row(8, '#') + row(24, '.')},
         false},
        {"one pixel more than the raster",
         32,
         2,
         0,
         cat({testlib::pkpackednumber(40, 0), testlib::pkpackednumber(25, 0)}),
         {row(32, '#'), row(8, '#') + row(24, '.')},
         true},
        {"a run past the last row", 4, 2, 8, {1, 2, 7, 3}, {"#..#", "####"}, true},
        // pktype's worked example: amr10's character 4, the capital Xi, from the run counts of
        // its documented raster bytes (testlib::pktypexibytes).
        {"pktype's worked example",
         20,
         29,
         8,
         {0xd, 9, 0xe, 2,   9, 7, 2, 0xb, 1, 0xe, 2, 2,   9, 3, 2, 4, 0xe, 3,
          9,   7, 4,   0xe, 2, 2, 9, 3,   2, 0xc, 5, 0xe, 2, 2, 9, 7, 0xd, 9},
         testlib::pktypexi,
         false},
    };
    for (auto &c : cases) {
        support::workdir dir;
        pkwriter pk;
        pk.character(nybbles('A', c.w, c.h, c.dyn_f, true, c.nyb));
        support::writefile("fonts/174/nyb.pk", pk.finish());
        auto p = print(doc("nyb", {'A'}), {"-d128"});
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        // The glyph is compared even when the warning is expected: surplus pixels are dropped and
        // the rows that fit are still painted.
        EXPECT_EQ(glyph(p.page(), 0, c.h - 1, c.w, c.h), art(c.rows)) << c.what;
        EXPECT_EQ(p.page().inkcount(), inkof(c.rows)) << c.what;
        EXPECT_EQ(has(p.r.console, warning(MOREBITS, "1")), c.morebits) << c.what << "\n"
                                                                        << p.r.console;
        EXPECT_FALSE(has(p.r.console, ENDSINSIDE)) << c.what;
    }
}

// Specials stand before, between and after the packets, with length fields of 1 to 4 bytes. An
// operand skipped by the wrong amount would leave the reader on a byte that is fatal as a command.
TEST(PkFile, SpecialsAndNoOpsBetweenPackets) {
    support::workdir dir;
    pkwriter pk;
    // Contents that hold command bytes are skipped unread.
    const std::string body = "\xF5\xF7\xFF special";
    pk.special(1, body);
    pk.noop();
    pk.character(testlib::pkchar('A', GLYPH_A, 0, 4, tfm_px(6), 6));
    pk.special(2, body);
    // Each of the four operand bytes is 247, the preamble command, so skipping fewer than four
    // would be noticed.
    pk.yyy(0xF7F7F7F7);
    pk.special(3, body);
    pk.character(glyph_b());
    pk.special(4, std::string(300, '\xFF'));
    pk.noop();
    pk.yyy(1);
    support::writefile("fonts/174/sp.pk", pk.finish());
    auto p = print(doc("sp", {'A', 'B'}));
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_EQ(p.r.console, "");
    EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A));
    EXPECT_EQ(glyph(p.page(), 0, 4, 4, 5, 6), art(GLYPH_B));
}

// The bad byte is tried straight after a packet with the postamble next, and after a no-op with
// another packet next. The document uses A alone, which lies before the byte, so the error must
// come from reading on through the file.
TEST(PkFile, CommandBytesWhereAPacketMustFollowAreFatal) {
    for (uint8_t b : {247, 248, 249, 255}) {
        for (bool beforepost : {false, true}) {
            support::workdir dir;
            pkwriter pk;
            pk.character(testlib::pkchar('A', GLYPH_A, 0, 4, tfm_px(6), 6));
            if (!beforepost)
                pk.noop();
            pk.raw({b});
            if (!beforepost)
                pk.character(glyph_b());
            support::writefile("fonts/174/bad.pk", pk.finish());
            auto p = print(doc("bad", {'A'}));
            EXPECT_TRUE(hasfatal(p.r, "skpkspec():  Bad PK font file [fonts/174/bad.pk]"))
                << int(b) << "\n"
                << p.r.console;
        }
    }
}

TEST(PkFile, LongFormCodeOf256FailsTheFont) {
    support::workdir dir;
    pkwriter pk;
    pk.character(testlib::pkchar('A', GLYPH_A, 0, 4, tfm_px(6), 6));
    // The code is 256 + 66 = 322, which needs the long form's wider code field. Cut to one byte it
    // would be 66 and pass for an ordinary B, so the reader must check the full value.
    pkcharacter big = testlib::pkchar(256 + 'B', GLYPH_B, 0, 4, tfm_px(5), 5);
    big.form = pkform::longform;
    pk.character(big);
    support::writefile("fonts/174/big.pk", pk.finish());
    auto p = print(doc("big", {'A'}));
    EXPECT_TRUE(
        has(p.r.console, warning("readpk():  PK font file character number is too big for me")))
        << p.r.console;
    EXPECT_TRUE(hasfatal(
        p.r, "reldfont():  Font file [fonts/174/big.pk] is not a valid GF, PK, or PXL file"));
}

TEST(PkFile, RasterCutShortByTheEndOfTheFile) {
    // The packet claims one raster byte and the file ends right after the
    // post that follows it: the decoder reads on into post and then meets
    // the end. The rows completed before the end stay.
    struct {
        const char *what;
        int dyn_f;
        testlib::bytevector raster;
        std::vector<std::string> rows;
    } cases[] = {
        // black 8, white 8, then post (0xF5: repeat, black 5) and the end
        {"run counts", 8, {0x88}, {"########", "........", "........", "........"}},
        // row 0 from the raster byte, row 1 from the post byte, then the end
        {"bitmap", 14, {0xFF}, {"########", "####.#.#", "........", "........"}},
    };
    for (auto &c : cases) {
        support::workdir dir;
        pkwriter pk;
        pkcharacter a = nybbles('A', 8, 4, c.dyn_f, true, {});
        // The nybbles are dropped so that the raw bytes set next are the raster. One byte is far
        // too little for the 8 x 4 pixels declared.
        a.nybbles.reset();
        a.raster = c.raster;
        pk.character(a);
        // With false the file stops at the post byte. Anything after it would be read as more
        // raster and change the expected rows.
        support::writefile("fonts/174/cut.pk", pk.finish(false));
        auto p = print(doc("cut", {'A', 'A'}));
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        // A is set twice but the warning must appear once, while both copies show the same partial
        // glyph. In the run-count case the 5 black pixels of the unfinished third row are not
        // painted.
        EXPECT_EQ(count(p.r.console, warning(ENDSINSIDE, "1")), 1u) << c.what << "\n"
                                                                    << p.r.console;
        EXPECT_EQ(glyph(p.page(), 0, 3, 8, 4), art(c.rows)) << c.what;
        EXPECT_EQ(glyph(p.page(), 0, 3, 8, 4, 10), art(c.rows)) << c.what;
        EXPECT_EQ(p.page().inkcount(), 2 * inkof(c.rows)) << c.what;
    }
}

// A row may take up to 63 words of 32 pixels, which is 2016; 2017 pixels need a 64th. At that
// width 2100 rows are accepted and 2101 refused, so the cases sit on both sides of each limit.
TEST(PkFile, CharactersBeyondTheRowBufferOrRasterLimitAreRefused) {
    struct {
        const char *what;
        uint32_t w, h;
        bool refused;
    } cases[] = {
        {"2016 wide", 2016, 1, false},
        {"2017 wide", 2017, 1, true},
        {"63 words x 2100 rows", 2016, 2100, false},
        {"63 words x 2101 rows", 2016, 2101, true},
    };
    for (auto &c : cases) {
        support::workdir dir;
        pkwriter pk;
        // One black row, repeated over the whole height.
        auto run = testlib::pkpackednumber(c.w, 0);
        // The helper gets 1 x 1 as a size to be overwritten, and the lines below set the real
        // size, offsets and widths. For 2100 rows the nybbles are a repeat count of 2099 and one
        // run of 2016 black pixels.
        pkcharacter a =
            nybbles('A', 1, 1, 0, true,
                    c.h == 1 ? run : cat({{14}, testlib::pkpackednumber(c.h - 1, 0), run}));
        a.width = c.w;
        a.height = c.h;
        a.hoff = X0; // the left edge on page column 0
        a.voff = -1; // the top row just below B's bottom row
        a.tfm = tfm_px(10);
        a.dx = 10 << 16;
        pk.character(a);
        pk.character(glyph_b());
        support::writefile("fonts/174/wide.pk", pk.finish());
        auto p = print(doc("wide", {'A', 'B'}), {"-d128"});
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        const std::string refusal = "loadchar():  Character 65 of font [wide] is too large (" +
                                    std::to_string(c.w) + " x " + std::to_string(c.h) +
                                    " pixels)--left blank";
        EXPECT_EQ(has(p.r.console, warning(refusal, "1")), c.refused) << c.what << "\n"
                                                                      << p.r.console;
        // A refused character still advances by its 10 pixels, so B lands in the same place in all
        // four cases.
        EXPECT_EQ(tracedhh(p.r.console), (std::vector<int>{X0, X0 + 10})) << c.what;
        // Here 2016 is the page height in rows, not the width limit. The glyph starts on row Y0 +
        // 1 and is clipped at the bottom, and 1472 of its columns fall on the page.
        size_t rows = std::min<size_t>(c.h, 2016 - (Y0 + 1)); // those that reach the page
        EXPECT_EQ(p.page().inkcount(), (c.refused ? 0 : 1472 * rows) + inkof(GLYPH_B)) << c.what;
    }
}

} // namespace
