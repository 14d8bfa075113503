#include "testlib/pkwriter.h"
#include "testlib/textools.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testlib;

namespace {

struct pktypelisting {
    runresult run;
    pktypefile file;
};

pktypelisting pktype(const bytevector &pk) {
    pktypelisting l;
    l.run = runon(pk, "t.pk", {"pktype", "t.pk"});
    l.file = parsepktype(l.run.output);
    return l;
}

// A ring, 24 wide: long runs, so the run counts beat the bitmap.
const std::vector<std::string> ring = {
    ".........######.........", "......############......", "....#######..#######....",
    "...#####........#####...", "..####............####..", ".####..............####.",
    ".####..............####.", "####................####", "####................####",
    "####................####", ".####..............####.", ".####..............####.",
    "..####............####..", "...#####........#####...", "....#######..#######....",
    "......############......", ".........######.........",
};

// Rows that repeat: the packer sends each group once with a repeat count.
const std::vector<std::string> ladder = {
    "##########", "##......##", "##......##", "##......##", "##......##",
    "##########", "##......##", "##......##", "##########",
};

} // namespace

TEST(pkwriter, PktypeReadsBackWhatWasWritten) {
    TESTLIB_REQUIRE_PROGRAM("pktype");
    struct testcase {
        const char *name;
        std::function<pkcharacter()> make;
        int formlow, formhigh; // flag mod 8 expected
        int dyn_f;             // expected dyn_f, or -1 for any run-count dyn_f
        bool repeats;          // run counts with a repeat count
    };
    const testcase cases[] = {
        {"run counts", [] { return pkchar('O', ring, -2, 14, 600000, 26); }, 0, 3, -1, true},
        {"bitmap forced",
         [] {
             pkcharacter c = pkchar('x', {"#.#", ".#.", "#.#"}, 0, 2, 300000, 4);
             c.dyn_f = 14;
             return c;
         },
         0, 3, 14, false},
        {"bitmap chosen",
         [] {
             return pkchar('c', {"#.#.", ".#.#", "#.#."}, 1, 2, 300000, 5);
         },
         0, 3, 14, false},
        {"repeat counts", [] { return pkchar('H', ladder, 0, 8, 500000, 11); }, 0, 3, -1, true},
        {"long form",
         [] {
             pkcharacter c = pkchar('L', ring, 3, 10, 700000, 0);
             c.form = pkform::longform;
             c.dx = 26 << 16 | 0x8000; // a fractional escapement, which only this form holds
             c.dy = -(1 << 16);
             return c;
         },
         7, 7, -1, true},
        {"extended short",
         [] {
             std::vector<std::string> wide(3, std::string(300, '.'));
             wide[1] = std::string(150, '.') + std::string(150, '#');
             return pkchar('W', wide, -200, 300, 900000, 302);
         },
         4, 6, -1, false},
    };
    for (const testcase &tc : cases) {
        SCOPED_TRACE(tc.name);
        const pkcharacter c = tc.make();
        pkwriter pk({.comment = "round trip", .checksum = 0x12345678});
        pk.special("before");
        pk.character(c);
        pk.yyy(7);
        pk.noop();
        pk.special(4, "after");
        const pktypelisting l = pktype(pk.finish());
        ASSERT_EQ(l.run.status, 0) << l.run.output;
        EXPECT_EQ(l.run.output.find("Bad"), std::string::npos) << l.run.output;
        for (const char *want :
             {"Special: 'before'", "Num special: 7", "No op", "Special: 'after'", "Postamble"})
            EXPECT_NE(l.run.output.find(want), std::string::npos) << want;
        EXPECT_EQ(l.file.comment, "round trip");
        EXPECT_EQ(l.file.checksum, 0x12345678u);
        ASSERT_EQ(l.file.chars.size(), 1u);
        const pktypechar &got = l.file.chars[0];
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(toart(got.bitmap), toart(c.bitmap));
        EXPECT_EQ(got.hoff, c.hoff);
        EXPECT_EQ(got.voff, c.voff);
        EXPECT_EQ(got.tfm, c.tfm);
        EXPECT_EQ(got.dx, c.dx);
        EXPECT_EQ(got.dy, c.dy);
        EXPECT_GE(got.flag & 7, tc.formlow);
        EXPECT_LE(got.flag & 7, tc.formhigh);
        if (tc.dyn_f >= 0)
            EXPECT_EQ(got.dyn_f, tc.dyn_f);
        else
            EXPECT_LT(got.dyn_f, 14);
        EXPECT_EQ(got.repeatcounts, tc.repeats);
    }
}

TEST(pkwriter, EveryDynFPacksTheSameGlyph) {
    TESTLIB_REQUIRE_PROGRAM("pktype");
    // White runs of several hundred pixels need packed numbers of three and more nybbles for
    // every dyn_f; short runs take the one-nybble form where dyn_f allows it.
    std::vector<std::string> art(6, std::string(200, '.'));
    art[0].replace(3, 1, "#");
    art[2].replace(190, 10, std::string(10, '#'));
    art[3] = std::string(200, '#');
    art[4].replace(0, 20, "#.##.###.####.######");
    art[5].replace(0, 20, "#.##.###.####.######");
    pkwriter pk;
    for (int f = 0; f <= 14; ++f) {
        pkcharacter c = pkchar(static_cast<uint32_t>(f), art, 0, 5, 100000, 201);
        c.dyn_f = f;
        pk.character(c);
    }
    const pktypelisting l = pktype(pk.finish());
    ASSERT_EQ(l.run.status, 0) << l.run.output;
    ASSERT_EQ(l.file.chars.size(), 15u);
    for (const pktypechar &c : l.file.chars) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.dyn_f, static_cast<int>(c.code));
        EXPECT_EQ(toart(c.bitmap), art);
    }
}

TEST(pkwriter, HandWrittenNybblesReachTheFileAsGiven) {
    TESTLIB_REQUIRE_PROGRAM("pktype");
    // dyn_f 4: nybble 15 repeats the row in progress once, then runs 1 black, 2 white,
    // 1 black end row 0, and 4 white fill the last row. The odd count gets a zero nybble.
    pkcharacter c;
    c.code = 'n';
    c.width = 4;
    c.height = 3;
    c.dyn_f = 4;
    c.black_first = true;
    c.nybbles = std::vector<uint8_t>{15, 1, 2, 1, 4};
    c.dx = 5 << 16;
    pkwriter pk;
    const size_t at = pk.character(c);
    const bytevector file = pk.finish();
    EXPECT_EQ(file[at], 4 << 4 | 8); // dyn_f, black first, short form
    EXPECT_EQ(file[at + 1], 8 + 3);  // packet length
    EXPECT_EQ(bytevector(file.begin() + at + 11, file.begin() + at + 14),
              (bytevector{0xf1, 0x21, 0x40}));
    const pktypelisting l = pktype(file);
    ASSERT_EQ(l.run.status, 0) << l.run.output;
    ASSERT_EQ(l.file.chars.size(), 1u);
    EXPECT_EQ(toart(l.file.chars[0].bitmap), (std::vector<std::string>{"#..#", "#..#", "...."}));
}

TEST(pkwriter, PackedNumbersFollowTheThreeRanges) {
    // dyn_f 5: 1..5 take one nybble, 6..(13 - 5) * 16 + 5 = 133 two, larger ones a run of
    // zero nybbles as long as their hex digits after the first.
    EXPECT_EQ(pkpackednumber(5, 5), (std::vector<uint8_t>{5}));
    EXPECT_EQ(pkpackednumber(6, 5), (std::vector<uint8_t>{6, 0}));
    EXPECT_EQ(pkpackednumber(133, 5), (std::vector<uint8_t>{13, 15}));
    EXPECT_EQ(pkpackednumber(134, 5), (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(pkpackednumber(134 + 240, 5), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
    EXPECT_EQ(pkpackednumber(1, 0), (std::vector<uint8_t>{1, 0}));
    EXPECT_THROW(pkpackednumber(0, 5), std::invalid_argument);
}
