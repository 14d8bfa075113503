// The font substitution file: its two line forms, comments and bad lines,
// where it is looked for, and substitution off for the rest of the run when
// there is none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/fonttest.h"
#include "testlib/pkwriter.h"

using namespace fonttest;

namespace {

// Each glyph marks one installed file in the first test: A is cmr12 at 200, B is cmr12 at 174 and
// C is cmbx10 at 174. The glyph on the page thus tells both the substitute and its magnification.
const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};
const std::vector<std::string> GLYPH_B = {"####.", "#...#", "####.", "#...#", "####."};
const std::vector<std::string> GLYPH_C = {".####", "#....", "#....", "#....", ".####"};

void install(const std::string &path, const std::vector<std::string> &g) {
    testlib::PkWriter w;
    w.character(testlib::pk_char('A', g, 0, 4, tfm_px(7), 7));
    support::writefile(path, w.finish());
}

// m is the magnification the search had reached when a line applied, not that of the substitute:
// cmr12 taken from fonts/200 for 868 is still reported with 868.
std::string substituting(const std::string &by, int m = 868) {
    return warning("Substituting font file [cmr10 [mag 868]] by [" + by + " [mag " +
                   std::to_string(m) + "]]");
}

std::string badline(int line, const std::string &text, const std::string &file = "doc.sub") {
    return warning("fontsub():  Bad font substitution at line " + std::to_string(line) +
                   " in file [" + file + "]: [" + text + "]");
}

// No substitution message precedes this, so a substitute whose name is too long or has no file is
// passed over as silently as a line for another font.
const std::string NOTFOUND =
    warning("Font file [cmr10 [mag 868]] could not be opened; 0 font files are "
            "open\nProceeding with zero size characters for this font");

// The first line that applies wins, so of two lines for cmr10 the upper one is used. A dot or a
// blank may part name and number. A substitute magnification of 0 means the one searched for, here
// 868, which leads to fonts/174.
TEST(FontSubstitution, LineForms) {
    // cmr10 itself exists nowhere.
    struct {
        // Lines are counted from 1, blank and comment lines included. The 300 x's make pieces of
        // 256 and 44, so the line after them counts as the third.
        std::string text;
        // The whole console output, not a part: one message too many, such as a bad line reported
        // twice, would fail the comparison.
        std::string console;
        const std::vector<std::string> *glyph;
    } cases[] = {
        {"cmr10.868 -> cmr12.1000\n", substituting("fonts/200/cmr12.pk"), &GLYPH_A},
        {"cmr10 868 -> cmr12 1000\n", substituting("fonts/200/cmr12.pk"), &GLYPH_A},
        {"cmr10 868 -> cmr12 0\n", substituting("fonts/174/cmr12.pk"), &GLYPH_B},
        {"CMR10 -> cmbx10\n", substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        {"  cmr10\t->\tcmr12   % the design size\n", substituting("fonts/174/cmr12.pk"), &GLYPH_B},
        {"cmr10 -> cmbx10\ncmr10 -> cmr12\n", substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        // A four-item line applies only at its magnification: found when
        // the search reaches 1000, after the nearer ones.
        {"cmr10.1000 -> cmr12.1000\n", substituting("fonts/200/cmr12.pk", 1000), &GLYPH_A},
        {"cmr10 868 -> cmr12\ncmr10 -> cmbx10\n",
         badline(1, "cmr10 868 -> cmr12") + substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        {"% substitutions\n\n \t \r\nfoo.bar\ncmr10 -> cmbx10 % bold\n",
         badline(4, "foo bar") + substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        // A line of more than 256 characters is read in pieces, each a line.
        {"xxx" + std::string(297, 'x') + "\ncmr10 -> cmbx10\n",
         badline(1, std::string(256, 'x')) + badline(2, std::string(44, 'x')) +
             substituting("fonts/174/cmbx10.pk"),
         &GLYPH_C},
        {"cmr10 -> " + std::string(200, 'n') + "\n", NOTFOUND, nullptr},
        {"cmr10 -> nofont\n", NOTFOUND, nullptr},
        {"cmr9 -> cmr12\n", NOTFOUND, nullptr},
    };
    for (auto &c : cases) {
        support::workdir dir;
        install("fonts/200/cmr12.pk", GLYPH_A);
        install("fonts/174/cmr12.pk", GLYPH_B);
        install("fonts/174/cmbx10.pk", GLYPH_C);
        support::writetext("doc.sub", c.text);
        auto p = print(doc("cmr10", {'A'}));
        ASSERT_EQ(p.r.code, 0) << c.text << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, c.console) << c.text;
        if (c.glyph)
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(*c.glyph)) << c.text;
        else
            EXPECT_EQ(p.page().inkCount(), 0u) << c.text;
    }
}

// The places are tried in this order: the name given with -f, the DVI file's own stem,
// texfonts.sub here, then texfonts.sub under TEXINPUTS. The cases before the last also install
// files from later places, which must be left alone.
TEST(FontSubstitution, WhereTheFileIsLookedFor) {
    struct {
        const char *what;
        std::vector<std::string> files; // each names its own substitute
        std::vector<std::string> args;
        std::string dvi;
        std::string used;
    } cases[] = {
        {"-f names it", {"my.sub", "doc.sub", "texfonts.sub"}, {"-fmy.sub"}, "doc.dvi", "my.sub"},
        {"-f alone: the DVI file's own", {"doc.sub", "texfonts.sub"}, {"-f"}, "doc.dvi", "doc.sub"},
        {"the DVI file's directory and stem",
         {"d/doc.sub", "doc.sub", "texfonts.sub"},
         {},
         "d/doc.dvi",
         "d/doc.sub"},
        {"texfonts.sub in the current directory",
         {"texfonts.sub", "inputs/texfonts.sub"},
         {},
         "doc.dvi",
         "texfonts.sub"},
        {"texfonts.sub under TEXINPUTS",
         {"inputs/texfonts.sub"},
         {},
         "doc.dvi",
         "inputs/texfonts.sub"},
    };
    for (auto &c : cases) {
        support::workdir dir;
        for (size_t i = 0; i < c.files.size(); ++i) {
            // File i names the substitute s followed by i, so the message shows which of the files
            // was read.
            support::writetext(c.files[i], "cmr10 -> s" + std::to_string(i) + "\n");
            install("fonts/174/s" + std::to_string(i) + ".pk", GLYPH_A);
        }
        support::writefile(c.dvi, doc("cmr10", {'A'}));
        std::vector<std::string> args = {"-q", "-l", "-d8", "-eTEXFONTS=fonts/",
                                         "-eTEXINPUTS=inputs/"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.dvi);
        auto r = harness::run(args);
        ASSERT_EQ(r.code, 0) << c.what << "\n" << r.console;
        EXPECT_TRUE(has(r.console, "%Open [" + c.used + "] mode [r]--[OK]\r\n")) << c.what << "\n"
                                                                                 << r.console;
        // Font files are opened with rb, so they do not count here: one substitution file is read
        // and no second one is opened.
        EXPECT_EQ(count(r.console, "mode [r]--[OK]"), 1u) << c.what;
        // The search cannot miss, because used repeats one of the names in files; the index is the
        // number of the expected substitute.
        size_t i = std::find(c.files.begin(), c.files.end(), c.used) - c.files.begin();
        EXPECT_TRUE(has(r.console, substituting("fonts/174/s" + std::to_string(i) + ".pk")))
            << c.what;
    }
}

TEST(FontSubstitution, TheFirstDviFileNamesItForTheRun) {
    support::workdir dir;
    install("fonts/174/s.pk", GLYPH_A);
    support::writetext("a.sub", "cmr10 -> s\n");
    support::writetext("b.sub", "cmr10 -> nofont\n");
    // a.dvi finds its font directly, yet it fixes the name a.sub for the run. If b.dvi brought in
    // b.sub, cmr10 would be sent to nofont and the message below would be missing.
    support::writefile("a.dvi", doc("s", {'A'})); // needs no substitution
    support::writefile("b.dvi", doc("cmr10", {'A'}));
    auto r = harness::run({"-q", "-l", "-eTEXFONTS=fonts/", "a.dvi", "b.dvi"});
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(r.console, substituting("fonts/174/s.pk"));
}

TEST(FontSubstitution, OffForTheRestOfTheRunWhenNoneOpens) {
    support::workdir dir;
    testlib::DviWriter d;
    testlib::DviFont x, y;
    x.k = 1;
    x.name = "x";
    y.k = 2;
    y.name = "y";
    d.fnt_def(x);
    d.fnt_def(y);
    d.bop(1);
    d.eop();
    auto file = d.finish();
    support::writefile("a.dvi", file);
    support::writefile("b.dvi", file);
    auto r = harness::run(
        {"-q", "-l", "-d16", "-eTEXFONTS=fonts/", "-eTEXINPUTS=inputs/", "a.dvi", "b.dvi"});
    ASSERT_EQ(r.code, 0) << r.console;
    // Four fonts searched at 99 magnifications each; the three files tried once.
    EXPECT_EQ(count(r.console, "could not be opened; 0 font files are open"), 4u);
    // Two fonts in each of two documents make the four searches. After the first has failed to
    // open the three files, b.sub is not even tried for b.dvi.
    EXPECT_EQ(count(r.console, "mode [r]--[FAILED]"), 3u);
    EXPECT_TRUE(has(
        r.console, "%Open [a.sub] mode [r]--[FAILED]\r\n%Open [texfonts.sub] mode [r]--[FAILED]\r\n"
                   "%Open [inputs/texfonts.sub] mode [r]--[FAILED]\r\n"));
}

// A device or FIFO named as the substitution file is no substitution file:
// /dev/zero would never end and a FIFO without a writer would block.
TEST(FontSubstitution, OnlyARegularFileIsRead) {
    support::workdir dir;
    ASSERT_EQ(mkfifo("pipe.sub", 0600), 0);
    // The directory . belongs here too: on Linux fopen() opens a directory for reading without an
    // error, so a failed open does not come by itself.
    for (const char *sub : {"/dev/zero", "pipe.sub", "."}) {
        testlib::DviWriter d;
        testlib::DviFont x;
        // x has no file anywhere, which drives the search on to the substitution file.
        x.name = "x";
        d.fnt_def(x);
        d.bop(1);
        d.eop();
        support::writefile("a.dvi", d.finish());
        auto r = harness::run({"-q", "-l", "-d16", std::string("-f") + sub, "-eTEXFONTS=fonts/",
                               "-eTEXINPUTS=inputs/", "a.dvi"});
        ASSERT_EQ(r.code, 0) << r.console;
        EXPECT_TRUE(has(r.console, std::string("%Open [") + sub + "] mode [r]--[FAILED]"))
            << sub << "\n"
            << r.console;
    }
}

} // namespace
