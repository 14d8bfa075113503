// The PostScript fed to Ghostscript: contained code, glyph definitions once
// a process, fonts set where the page needs them, and each form's frame.
#include <gtest/gtest.h>

#include "graphics/psprogram.h"

namespace {

size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// The text between a contained run's markers is the text itself, also when
// it holds the first marker the generator would choose.
TEST(PsProgram, ContainedCodeComesBackWhole) {
    for (std::string text : {"", "1 2 add", "%%dvidot-end-0%%",
                             "a\n%%dvidot-end-0%%\n%%dvidot-end-1%%", "(%%dvidot-end-2%%) show"}) {
        SCOPED_TRACE(text);
        const std::string out = contained("dvs", text);
        const size_t close = out.find(") dvs\n");
        ASSERT_NE(close, std::string::npos);
        const std::string marker = out.substr(1, close - 1);
        EXPECT_EQ(text.find(marker), std::string::npos);
        EXPECT_EQ(out.substr(close + 6), text + "\n" + marker + "\n");
    }
}

TEST(PsProgram, EachFormInItsFrame) {
    struct {
        const char *what;
        void (*make)(pageprogram &);
        const char *want;
    } cases[] = {
        {"ps: positioned", [](pageprogram &p) { p.code("x", true, 10, 20); },
         "10 20 moveto\n(%%dvidot-end-0%%) dvs\nx\n"},
        {"ps:: not", [](pageprogram &p) { p.code("x", false, 10, 20); },
         "(%%dvidot-end-0%%) dvs\nx\n"},
        {"\"", [](pageprogram &p) { p.quote("x", 3, 4); },
         "3 4 moveto\n@beginspecial @setspecial\n(%%dvidot-end-0%%) dvs\nx\n%%dvidot-end-0%%\n"
         "@endspecial\n"},
        {"figure",
         [](pageprogram &p) {
             p.figure({{"llx", "0"}, {"rwi", "720"}, {"clip", ""}}, "F", 5, 6);
         },
         "5 6 moveto\n@beginspecial 0 @llx 720 @rwi @clip @setspecial\n(%%dvidot-end-0%%) "
         "dvs\nF\n"},
        {"rule", [](pageprogram &p) { p.rule(1, 2, 3, 4); }, "1 2 3 4 dvR\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pageprogram p;
        p.begin("", "");
        c.make(p);
        const std::string out = p.finish();
        EXPECT_NE(out.find(c.want), std::string::npos) << out;
        EXPECT_EQ(out.rfind("dvend\n"), out.size() - 6);
    }
    pageprogram bg;
    bg.begin(".5 TeXcolorgray", "1 0 0 TeXcolorrgb");
    const std::string head = bg.finish();
    EXPECT_LT(head.find("gsave .5 TeXcolorgray clippath fill grestore"),
              head.find("1 0 0 TeXcolorrgb"));
    EXPECT_LT(head.find("1 0 0 TeXcolorrgb"), head.find(") dvp"));
}

TEST(PsProgram, GlyphsAreDefinedOnceAProcessAndFontsSetWhereNeeded) {
    static const uint32_t raster[2] = {0xF0000000u, 0x90000000u};
    int fa = 0, fb = 0;
    pageprogram p;
    p.begin("", "");
    p.glyph(&fa, 'A', 100, 200, 1, 1, 4, 2, raster, 1);
    p.glyph(&fa, 'A', 110, 200, 1, 1, 4, 2, raster, 1);
    p.glyph(&fb, 'A', 120, 200, 0, 0, 4, 2, raster, 1);
    p.code("0 0 moveto", false, 0, 0);
    p.glyph(&fb, 'B', 130, 200, 0, 0, 4, 2, raster, 1);
    std::string one = p.finish();
    // Two fonts, three glyphs, each defined once; the glyph's matrix and
    // box from its offsets; rows as hex.
    EXPECT_EQ(count(one, "DvidotDict/dvFont get exec put"), 2u);
    EXPECT_EQ(count(one, "/Glyphs get 65["), 2u);
    EXPECT_NE(one.find("/Glyphs get 65[4 2 true[1 0 0 1 1 2]<F090>[-1 -2 3 0]]put"),
              std::string::npos)
        << one;
    EXPECT_NE(one.find("100 200 65 dvC\n110 200 65 dvC\n"), std::string::npos);
    // setfont at the first glyph, at the font change and after the special.
    EXPECT_EQ(count(one, "DvidotDict/F0 get setfont"), 1u);
    EXPECT_EQ(count(one, "DvidotDict/F1 get setfont"), 2u);
    // The next page of the same process defines nothing again...
    p.begin("", "");
    p.glyph(&fa, 'A', 100, 200, 1, 1, 4, 2, raster, 1);
    std::string two = p.finish();
    EXPECT_EQ(count(two, "dvFont"), 0u);
    EXPECT_EQ(count(two, "/Glyphs get"), 0u);
    // ...a new process gets what the page uses, font first.
    p.newprocess();
    p.begin("", "");
    p.glyph(&fa, 'A', 100, 200, 1, 1, 4, 2, raster, 1);
    std::string three = p.finish();
    EXPECT_EQ(count(three, "dvFont get exec put"), 1u);
    EXPECT_EQ(count(three, "/Glyphs get 65["), 1u);
    EXPECT_LT(three.find("dvFont get exec put"), three.find("/Glyphs get 65["));
}

} // namespace
