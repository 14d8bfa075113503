// The TFM reader against tftopl on real fonts, and on damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fontkit/tfm.h"
#include "support/files.h"
#include "testlib/textools.h"
#include "testlib/tfmwriter.h"

namespace {

// Runs readtfm on an installed font, on broken copies of it, and on small files built in memory by
// tfmfile. The first two tests need cmr10.tfm and skip when kpsewhich finds none; the later two
// need no TeX installation. Refusals are made by changing a valid file at one place, by a byte
// offset or a tfmfile field, so the fault under test is known.
TEST(Tfm, RealFontsGiveTftoplsFields) {
    const std::string path = testlib::kpsewhich("cmr10.tfm");
    if (path.empty())
        GTEST_SKIP() << "no cmr10.tfm";
    fontkit::tfm t;
    std::string err;
    ASSERT_TRUE(fontkit::readtfm(support::readfile(path), t, err)) << err;
    // A fix_word has 20 fraction bits, so 10 pt is 10 x 2^20.
    EXPECT_EQ(t.designsize, 10 << 20);
    EXPECT_EQ(t.checksum, 0x4BF16079u); // tftopl: (CHECKSUM O 11374260171)
    EXPECT_EQ(t.bc, 0);
    EXPECT_EQ(t.ec, 127);
    EXPECT_TRUE(t.exists('A'));
    // 200 lies beyond ec = 127, so exists must answer for codes outside the table.
    EXPECT_FALSE(t.exists(200));
    // tftopl: (CHARACTER C A (CHARWD R 0.750002) ...): 0.750002 x 2^20, rounded by tftopl.
    EXPECT_NEAR(t.width('A') / 1048576.0, 0.750002, 1e-6);
}

TEST(Tfm, DamagedFilesAreRefusedWithAMessage) {
    const std::string path = testlib::kpsewhich("cmr10.tfm");
    if (path.empty())
        GTEST_SKIP() << "no cmr10.tfm";
    const std::vector<uint8_t> good = support::readfile(path);
    struct damage {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<damage> cases;
    cases.push_back({"empty", {}});
    // The lengths in the header still describe the whole file.
    cases.push_back(
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    auto bigec = good;
    // Bytes 6 and 7 hold ec, high byte first: 127 is 0x007f, and this makes it 0x017f.
    bigec[6] = 1; // ec = 383
    cases.push_back({"ec past 255", bigec});
    auto badindex = good;
    // 24 bytes of lengths, 18 header words, then one 4-byte word per character from bc = 0; the
    // word's first byte is the width index.
    badindex[24 + 4 * 18 + 4 * 'A'] = 0xff; // width index past nw
    cases.push_back({"width index past the table", badindex});
    for (const damage &d : cases) {
        fontkit::tfm t;
        std::string err;
        EXPECT_FALSE(fontkit::readtfm(d.bytes, t, err)) << d.what;
        EXPECT_FALSE(err.empty()) << d.what;
    }
}

using testlib::tfmfile;

// The code ranges of the format: bc = ec + 1 is a font without characters, also in the form
// bc = 256, ec = 255; bc beyond ec + 1 is refused.
TEST(Tfm, CodeRangesAsTheFormatAllowsThem) {
    struct range {
        unsigned bc, ec;
        bool ok;
    };
    for (const range r :
         {range{0, 255, true}, range{256, 255, true}, range{1, 0, true}, range{65, 64, true},
          range{5, 3, false}, range{300, 255, false}, range{0, 256, false}}) {
        // Names the range in failures, since the loop runs one check for seven ranges.
        SCOPED_TRACE(std::to_string(r.bc) + ".." + std::to_string(r.ec));
        tfmfile f;
        f.bc = r.bc;
        f.ec = r.ec;
        // Adding to ec rather than subtracting bc keeps the unsigned comparison right for empty
        // ranges: 255 + 1 > 256 is false, so no width is given.
        if (r.ec + 1 > r.bc)
            f.widths = {1u << 19};
        fontkit::tfm t;
        std::string err;
        ASSERT_EQ(fontkit::readtfm(f.bytes(), t, err), r.ok) << err;
        if (!r.ok)
            continue;
        EXPECT_EQ(t.bc, static_cast<int>(r.bc));
        EXPECT_EQ(t.ec, static_cast<int>(r.ec));
        // Runs one past both ends of 0..255. Only bc was given a width, so in 0..255 the codes 1
        // to 255 must be absent with width 0.
        for (int c = -1; c <= 256; ++c) {
            const bool first = r.ec + 1 > r.bc && c == static_cast<int>(r.bc);
            EXPECT_EQ(t.exists(c), first) << c;
            EXPECT_EQ(t.width(c), first ? 1 << 19 : 0) << c;
        }
    }
}

// Files that TeX would refuse, each with a message.
TEST(Tfm, FilesTexRefusesAreRefused) {
    struct spoil {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *message; // a part of the message
    };
    const tfmfile good{.bc = 65, .ec = 67, .widths = {1u << 19, 3u << 18, 0xfff00000u}};
    fontkit::tfm t;
    std::string err;
    // The unchanged file must pass, or the refusals below would prove nothing.
    ASSERT_TRUE(fontkit::readtfm(good.bytes(), t, err)) << err;
    EXPECT_EQ(t.width(67), -(1 << 20)); // negative widths are allowed
    std::vector<spoil> cases;
    // Each change works on a fresh copy, so damage never carries over to the next case.
    auto with = [&](auto change) {
        tfmfile f = good;
        change(f);
        return f.bytes();
    };
    cases.push_back(
        {"design size below 1pt", with([](tfmfile &f) { f.designsize = 1u << 19; }), "below 1pt"});
    cases.push_back({"no height table", with([](tfmfile &f) { f.nh = 0; }), "sizes"});
    cases.push_back({"a width of 16 design sizes",
                     with([](tfmfile &f) { f.widths[1] = 16u << 20; }), "16 design sizes"});
    auto zero = good.bytes();
    // Skips the lengths, two header words and three character words to reach the low byte of
    // width[0].
    zero[24 + 8 + 3 * 4 + 3] = 1; // width[0]
    cases.push_back({"width[0] not zero", zero, "width[0]"});
    auto height = good.bytes();
    // The second byte of code 66's word has the height index in its high four bits, so 0x10 means
    // index 1.
    height[24 + 8 + 4 * 1 + 1] = 0x10; // height index 1 with nh = 1
    cases.push_back({"height index past its table", height, "height, depth or italic"});
    auto lf = good.bytes();
    lf[1] += 1;
    cases.push_back({"lf one word too long", lf, "sizes"});
    for (const spoil &s : cases) {
        SCOPED_TRACE(s.what);
        EXPECT_FALSE(fontkit::readtfm(s.bytes, t, err));
        EXPECT_NE(err.find(s.message), std::string::npos) << err;
    }
}

} // namespace
