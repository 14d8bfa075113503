// Character setting: the on-page test, the two traces, put against set,
// and the drift of escapements that are short of the true widths.
#include <gtest/gtest.h>

#include <cmath>

#include "support/fonttest.h"
#include "testlib/pkwriter.h"

using namespace fonttest;

namespace {

// A font "tst" with a one-pixel 'A' and an 80-pixel-wide bar 'W', and the
// code 7 as a one-pixel glyph; escapements as given.
void install(double truewidth, int dm) {
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('A', {"#"}, 0, 0, tfm_px(truewidth), dm));
    pk.character(testlib::pkchar('W', {std::string(80, '#')}, 0, 0, tfm_px(80), 80));
    pk.character(testlib::pkchar(7, {"#"}, 0, 0, tfm_px(5), 5));
    support::writefile("fonts/174/tst.pk", pk.finish());
}

// A page that moves to (x, y) pixels from the origin and sets one code.
testlib::bytevector at(double x, double y, uint32_t code, bool put = false) {
    testlib::dvifont f;
    f.name = "tst";
    testlib::dviwriter d;
    d.fntdef(f);
    d.bop(1);
    d.fnt(0);
    d.right(static_cast<int32_t>(std::lround(x / conv())));
    d.down(static_cast<int32_t>(std::lround(y / conv())));
    if (put)
        d.put(code);
    else
        d.setchar(code);
    d.eop();
    return d.finish();
}

// A run that is not quiet, since quiet also silences the off-page report.
printed loud(const testlib::bytevector &dvi, const std::string &trace) {
    support::writefile("doc.dvi", dvi);
    printed p{harness::run({"-l", "-eTEXFONTS=fonts/", trace, "doc.dvi"}), {}};
    auto bytes = support::readfile("doc.p18");
    p.pages = p18::decode(std::span<const uint8_t>(bytes.data(), bytes.size()));
    return p;
}

TEST(SetChar, OnPageTest) {
    support::workdir dir;
    install(10, 10);
    struct {
        double x, y;
        uint32_t code;
        const char *trace; // the -d128 line
        bool onpage;
    } cases[] = {
        // hh = -1: off the page, although most of a wider raster would show.
        // (pixround(-182) is -181: one half added, then truncated toward zero.)
        {-182, 100, 'A', "setchar('A'<65>) (hh,vv) = (-1,280) font name <tst>", false},
        {-181, 100, 'A', "setchar('A'<65>) (hh,vv) = (0,280) font name <tst>", true},
        // vv = 0 is on the page; its reference row lies just above the top row.
        {0, -181, 'A', "setchar('A'<65>) (hh,vv) = (180,0) font name <tst>", true},
        {0, -182, 'A', "setchar('A'<65>) (hh,vv) = (180,-1) font name <tst>", false},
        {0, 1836, 'A', "setchar('A'<65>) (hh,vv) = (180,2016) font name <tst>", true},
        {0, 1837, 'A', "setchar('A'<65>) (hh,vv) = (180,2017) font name <tst>", false},
        // hh = 1400 with an escapement of 80 ends at 1480: the whole bar is dropped.
        {1220, 100, 'W', "setchar('W'<87>) (hh,vv) = (1400,280) font name <tst>", false},
        {1212, 100, 'W', "setchar('W'<87>) (hh,vv) = (1392,280) font name <tst>", true},
        {1212, 100, 7, "setchar('\\007'<7>) (hh,vv) = (1392,280) font name <tst>", true},
    };
    for (auto &c : cases) {
        auto p = loud(at(c.x, c.y, c.code), "-d160");
        ASSERT_EQ(p.r.code, 0) << p.r.console;
        EXPECT_TRUE(has(p.r.console, std::string(c.trace) + "\r\n")) << c.trace << "\n"
                                                                     << p.r.console;
        EXPECT_EQ(has(p.r.console, "off page"), !c.onpage) << c.trace;
        size_t ink = p.pages.at(0).bitmap.inkcount();
        if (!c.onpage) {
            EXPECT_EQ(ink, 0u) << c.trace;
        } else if (c.y > -180 && c.y < 1836) {
            EXPECT_GT(ink, 0u) << c.trace;
        }
    }
    auto p = loud(at(0, -182, 7), "-d32");
    EXPECT_TRUE(has(p.r.console, "[1{1}setchar(): Char ? [10#  7 8#007 16#07] off page.\r\n] "));
    p = loud(at(0, -182, 'A'), "-d32");
    EXPECT_TRUE(has(p.r.console, "setchar(): Char A [10# 65 8#101 16#41] off page.\r\n"));
    // Quiet wins over the off-page report, but not over the setchar trace.
    p = print(at(0, -182, 'A'), {"-d160", "-q"});
    EXPECT_FALSE(has(p.r.console, "off page"));
}

TEST(SetChar, PutPaintsWithoutMoving) {
    support::workdir dir;
    install(10, 10);
    testlib::dvifont f;
    f.name = "tst";
    testlib::dviwriter d;
    d.fntdef(f);
    d.bop(1);
    d.fnt(0);
    d.put('A');
    d.setchar('A');
    d.setchar('A');
    d.eop();
    auto p = print(d.finish(), {"-d128"});
    EXPECT_EQ(tracedhh(p.r.console), (std::vector<int>{180, 180, 190}));
}

TEST(SetChar, ShortEscapementsDriftAtMostTwoPixels) {
    support::workdir dir;
    install(10.3, 10); // every escapement 0.3 pixel short
    auto p = print(doc("tst", std::vector<uint32_t>(30, 'A')), {"-d128"});
    auto hh = tracedhh(p.r.console);
    ASSERT_EQ(hh.size(), 30u);
    // Accumulated 10 a character until the ninth advance drifts 3 pixels
    // from the exact 92.7: then held at 2 from it, and so on.
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(hh[n], 180 + 10 * n) << n;
    EXPECT_EQ(hh[9], 180 + 93 - 2);
    // Against the exactly rounded position of the DVI's h.
    const int32_t width = static_cast<int32_t>(655360.0 * tfm_px(10.3) / 1048576.0);
    int pulled = 0;
    for (int n = 0; n < 30; ++n) {
        int exact = 180 + static_cast<int>(n * width * conv() + 0.5);
        EXPECT_LE(std::abs(hh[n] - exact), 2) << n;
        pulled += exact - hh[n] == 2;
    }
    EXPECT_GT(pulled, 5);
}

} // namespace
