// The PXL reader through the driver: the same pixels as PK, the published
// 128-entry directory, rows copied whole, and widths from the TFM width.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/fonttest.h"
#include "testlib/pkwriter.h"
#include "testlib/pxlwriter.h"

using namespace fonttest;
using testlib::pxlwriter;

namespace {

const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};

TEST(PxlFile, SamePixelsAsThePkFontOfTheSameGlyphs) {
    const std::vector<std::string> wide = {"#......................................#",
                                           "........................................",
                                           ".######################################."};
    support::workdir dir;
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('a', GLYPH_A, 1, 4, tfm_px(7), 7));
    pk.character(testlib::pkchar('b', wide, -2, -1, tfm_px(44), 44));
    support::writefile("fonts/174/same.pk", pk.finish());
    auto frompk = print(doc("same", {'a', 'b', 'a'}));
    std::filesystem::remove("fonts/174/same.pk");
    pxlwriter pxl;
    pxl.character(testlib::pxlglyph('a', GLYPH_A, 1, 4, tfm_px(7)));
    pxl.character(testlib::pxlglyph('b', wide, -2, -1, tfm_px(44)));
    support::writefile("fonts/868/same.pxl", pxl.finish());
    auto frompxl = print(doc("same", {'a', 'b', 'a'}));
    ASSERT_EQ(frompk.r.code, 0) << frompk.r.console;
    ASSERT_EQ(frompxl.r.code, 0) << frompxl.r.console;
    EXPECT_EQ(frompxl.r.console, "");
    EXPECT_EQ(frompk.page().inkcount(), 2 * inkof(GLYPH_A) + inkof(wide));
    EXPECT_TRUE(p18::comparepages(frompk.page(), frompxl.page()).same())
        << p18::describedifference(frompk.page(), frompxl.page());
}

TEST(PxlFile, CodesFrom128OnAreEmptyInThePublishedLayout) {
    // Read as a 256-entry directory, code 128 would take the trailer's words:
    // a 3 x 3 character (checksum word) whose raster pointer (the design
    // size word) names the first raster, which is all black.
    support::workdir dir;
    pxlwriter pxl;
    testlib::pxlcharacter a;
    a.code = 'A';
    a.w = 3;
    a.h = 3;
    a.yoff = 2;
    a.tfm = tfm_px(4);
    a.rows = {0xE0000000u, 0xE0000000u, 0xE0000000u};
    pxl.character(a);
    testlib::pxltrailer t;
    t.checksum = 0x00030003u;
    t.magnification = 0; // no offsets
    t.designsize = 1;    // raster pointer: word 1, A's raster
    auto file = pxl.finish(t);
    ASSERT_EQ(file.size(), 4u + 12u + 128u * 16u + 20u);
    support::writefile("fonts/868/pub.pxl", file);
    auto p = print(doc("pub", {128, 129, 200, 255, 'A'}), {"-d128"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_EQ(tracedhh(p.r.console), (std::vector<int>{X0, X0, X0, X0, X0}));
    EXPECT_EQ(count(p.r.console, "\r\n"), 5u) << p.r.console; // the five traces, no warning
    EXPECT_EQ(glyph(p.page(), 0, 2, 3, 3), art({"###", "###", "###"}));
    EXPECT_EQ(p.page().inkcount(), 9u);
}

TEST(PxlFile, RowsAreCopiedWordByWord) {
    // 33 columns take two words a row; the bits right of the last column
    // are copied with the row and painted like the others.
    support::workdir dir;
    pxlwriter pxl;
    testlib::pxlcharacter g;
    g.code = 'A';
    g.w = 33;
    g.h = 2;
    g.yoff = 1;
    g.tfm = tfm_px(40);
    g.rows = {0x80000001u, 0xC0000000u, 0x00000000u, 0x80000000u};
    pxl.character(g);
    support::writefile("fonts/868/w33.pxl", pxl.finish());
    auto p = print(doc("w33", {'A'}), {"-d2"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_TRUE(has(p.r.out, "            (wp,hp) = (33,2)  (xoffp,yoffp) = (0,1)\r\n"
                             " 80000001 c0000000\r\n 00000000 80000000\r\n"))
        << p.r.out;
    EXPECT_EQ(glyph(p.page(), 0, 1, 35, 2),
              art({"#" + std::string(30, '.') + "###.", std::string(32, '.') + "#.."}));
    EXPECT_EQ(p.page().inkcount(), 5u);
}

TEST(PxlFile, EscapementFromTheTfmWidth) {
    // Scaled size 2^20: the TFM width is the width in DVI units.
    const double c = conv();
    struct {
        int32_t tfmwidth;
        int pixwidth;
    } cases[] = {
        {static_cast<int32_t>(std::ceil(9.5 / c)), 10},
        {static_cast<int32_t>(std::floor(9.49 / c)), 9},
        {static_cast<int32_t>(std::floor(9.5 / c)), 9},
    };
    for (auto &k : cases) {
        support::workdir dir;
        pxlwriter pxl;
        // The raster is 3 columns wide: the escapement does not come from it.
        pxl.character(testlib::pxlglyph('A', {"###"}, 0, 0, k.tfmwidth));
        support::writefile("fonts/868/esc.pxl", pxl.finish());
        testlib::dvifont f;
        f.name = "esc";
        f.scaled = f.design = 1u << 20;
        auto p = print(doc(f, {'A', 'A'}), {"-d128"});
        ASSERT_EQ(p.r.code, 0) << p.r.console;
        EXPECT_EQ(tracedhh(p.r.console), (std::vector<int>{X0, X0 + k.pixwidth})) << k.tfmwidth * c;
    }
}

} // namespace
