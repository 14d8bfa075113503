// dvidot-mkfonts run as a program on Metafont fonts: documents typeset by
// tex, fonts made by the real mf and then looked up by the real dvidot;
// hand-made DVI files with hostile font names; stand-in tools on PATH that
// fail, hang or record that they were run; the default font directory.
#include "mkfonts_test.h"

#include "preview/p18decode.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "fontkit/pkread.h"
#include "support/users.h"

using namespace mkfonts_test;
using support::NOBODY, support::OTHER, support::plant;

namespace {

using testlib::dvifont;

TEST_F(Mkfonts, StoryFontsAreMadeWhereDvidotLooksAndNotMadeTwice) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    // story.tex has no \bye: without \end tex would wait at its prompt.
    typeset("tex", {"\\input story \\end"}, "story.dvi");

    proc::outcome m = mkfonts({"-d", "fonts", "story.dvi"});
    ASSERT_EQ(m.code, 0) << m.output;
    const std::vector<std::string> files = {"fonts/174/cmr10.pk", "fonts/174/cmbx10.pk",
                                            "fonts/174/cmsl10.pk"};
    for (const std::string &f : files) {
        std::string name = fs::path(f).stem().string();
        EXPECT_NE(
            m.output.find(name + " at 174 dpi: made " + f + " from Metafont " + name + ".mf\n"),
            std::string::npos)
            << m.output;
        std::string head = readfile(dir / f).substr(0, 2);
        EXPECT_EQ(head, std::string("\367\131")) << f << " is not a PK file";
    }
    EXPECT_NE(m.output.find("dvidot-mkfonts: 0 present, 3 made, 0 failed\n"), std::string::npos)
        << m.output;
    // Nothing but the final files is left in the font directory.
    for (const auto &e : fs::recursive_directory_iterator(fonts))
        EXPECT_TRUE(e.is_directory() || e.path().extension() == ".pk") << e.path();

    expectexact(rundvidot(dir, "story.dvi", "fonts"), files);

    // A second run finds them all and runs no Metafont.
    proc::outcome again =
        mkfonts({"-d", "fonts", "story.dvi"}, stubs({{"mf", "exit 1"}, {"gftopk", "exit 1"}}));
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_NE(again.output.find("cmr10 at 174 dpi: already present in fonts/174/cmr10.pk"),
              std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("3 present, 0 made, 0 failed"), std::string::npos) << again.output;
    EXPECT_FALSE(fs::exists(dir / "calls.log")) << readfile(dir / "calls.log");
}

// The magnification of each font comes from the driver's own rules: a
// \magstep1 font, a -m run, and the GF format when asked for.
struct magcase {
    std::string name;
    std::vector<std::string> mkargs;     // switches of dvidot-mkfonts
    std::vector<std::string> dvidotargs; // the same run for dvidot
    std::vector<std::string> files;      // what must be made
    std::string ext;                     // of the files dvidot opens
};

void PrintTo(const magcase &c, std::ostream *os) { *os << c.name; }

class MkfontsSample : public Mkfonts, public ::testing::WithParamInterface<magcase> {};

TEST_P(MkfontsSample, FontsAreFoundAtTheirExactSize) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    typeset("tex", {SAMPLE_TEX}, "sample.dvi");
    const magcase &c = GetParam();
    std::vector<std::string> args = c.mkargs;
    args.insert(args.end(), {"-d", "fonts", "sample"}); // ".dvi" added, as dvidot does
    proc::outcome m = mkfonts(args);
    ASSERT_EQ(m.code, 0) << m.output;
    for (const std::string &f : c.files) {
        ASSERT_TRUE(fs::exists(dir / f)) << f << "\n" << m.output;
        std::string head = readfile(dir / f).substr(0, 2);
        EXPECT_EQ(head, f.ends_with(".gf") ? std::string("\367\203") : std::string("\367\131"))
            << f;
    }
    std::vector<std::string> opened;
    for (const std::string &f : c.files)
        if (f.ends_with(c.ext))
            opened.push_back(f);
    expectexact(rundvidot(dir, "sample.dvi", "fonts", c.dvidotargs), opened);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MkfontsSample,
    ::testing::Values(
        // cmbx10 scaled \magstep1 at the default 868 is 1042, 208 dpi.
        magcase{"DefaultMagnification",
                {},
                {},
                {"fonts/174/cmr10.pk", "fonts/174/cmti10.pk", "fonts/174/cmtt10.pk",
                 "fonts/174/cmbx10.pk", "fonts/208/cmbx10.pk", "fonts/174/cmsl10.pk",
                 "fonts/174/ec-lmr10.pk", "fonts/174/ptmr7t.pk"},
                ".pk"},
        // -m1 is 1042: text at 208 dpi, the heading at 1250, 250 dpi; GF
        // kept too for the Metafont fonts, and dvidot told to read GF first.
        // The Type 1 and the virtual font are PK files only. One worker.
        magcase{"MagStep1WithGf",
                {"-m", "1", "--formats", "pk,gf", "-j1"},
                {"-m1", "-eFONTLIST=GF-PK"},
                {"fonts/208/cmr10.gf", "fonts/208/cmtt10.gf", "fonts/250/cmbx10.gf",
                 "fonts/208/cmr10.pk", "fonts/250/cmbx10.pk", "fonts/208/ec-lmr10.pk",
                 "fonts/208/ptmr7t.pk"},
                ".gf"}),
    [](const ::testing::TestParamInfo<magcase> &i) { return i.param.name; });

TEST_F(Mkfonts, FontAtANeighbourSizeIsStillMadeAtItsOwn) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}}));
    // -m864 puts cmr10 at 173 dpi, the lower neighbour of the default 174.
    proc::outcome low = mkfonts({"-m864", "-d", "fonts", "one.dvi"});
    ASSERT_EQ(low.code, 0) << low.output;
    ASSERT_TRUE(fs::exists(fonts / "173/cmr10.pk")) << low.output;

    proc::outcome m = mkfonts({"-d", "fonts", "one.dvi"});
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: made fonts/174/cmr10.pk from Metafont cmr10.mf "
                            "(until now dvidot took fonts/173/cmr10.pk)"),
              std::string::npos)
        << m.output;
    expectexact(rundvidot(dir, "one.dvi", "fonts"), {"fonts/174/cmr10.pk"});
}

// TEXFONTS is a prefix to dvidot: without a trailing slash the fonts are
// made where dvidot looks, with a warning that says where that is.
TEST_F(Mkfonts, TexfontsWithoutATrailingSlashIsWarnedAbout) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}}));
    proc::outcome m = mkfonts({"-n", "-j", "1", "one.dvi"}, {{"TEXFONTS", "fonts"}});
    EXPECT_NE(m.output.find("dvidot-mkfonts: warning: TEXFONTS=fonts does not end in \"/\": "
                            "dvidot puts it in front of the file names as it is, so the fonts are "
                            "made as fontsRES/NAME.pk, not in fonts/\n"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: would make fonts174/cmr10.pk"), std::string::npos)
        << m.output;
    proc::outcome slash = mkfonts({"-n", "one.dvi"}, {{"TEXFONTS", "fonts/"}});
    EXPECT_EQ(slash.output.find("warning"), std::string::npos) << slash.output;
}

TEST_F(Mkfonts, MetafontSourceInTheCurrentDirectoryIsFound) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    // kpathsea finds it through the "." of its path, while mf runs in a
    // scratch directory of its own.
    proc::outcome where = proc::run({"kpsewhich", "cmr10.mf"}, dir.string(), NOTEXFONTS);
    const std::string cmr10 = readfile(where.output.substr(0, where.output.find('\n')));
    ASSERT_FALSE(cmr10.empty());
    writefile(dir / "myr10.mf", cmr10);
    writefile(dir / "one.dvi", dvifile({{.name = "myr10"}}));
    proc::outcome m = mkfonts({"-d", "fonts", "one.dvi"});
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("myr10 at 174 dpi: made fonts/174/myr10.pk from Metafont myr10.mf"),
              std::string::npos)
        << m.output;
}

TEST_F(Mkfonts, DryRunMakesNothing) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi",
              dvifile({{.name = "cmr10"}, {.scaled = 786432, .design = 655360, .name = "cmbx10"}}));
    proc::outcome m = mkfonts({"-n", "-d", "fonts", "one.dvi"});
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: would make fonts/174/cmr10.pk from Metafont "
                            "cmr10.mf\n"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("cmbx10 at 208 dpi: would make fonts/208/cmbx10.pk from Metafont "
                            "cmbx10.mf\n"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("0 present, 2 to make, 0 failed"), std::string::npos) << m.output;
    // Computer Modern also has Type 1 fonts in the map file.
    proc::outcome t = mkfonts({"-n", "--prefer=type1", "-d", "fonts", "one.dvi"});
    EXPECT_EQ(t.code, 0) << t.output;
    EXPECT_NE(t.output.find("cmr10 at 174 dpi: would make fonts/174/cmr10.pk from Type 1 "
                            "cmr10.pfb\n"),
              std::string::npos)
        << t.output;
    EXPECT_FALSE(fs::exists(fonts));
}

TEST_F(Mkfonts, HostileFontNamesAreRefusedAndNothingIsRun) {
    const std::string nul("cmr10\0;x", 8);
    writefile(dir / "bad.dvi", dvifile({
                                   {.name = "a;b"},
                                   {.name = "x y"},
                                   {.name = "../up"},
                                   {.area = "sub/", .name = "cmr10"},
                                   {.name = nul},
                                   {.name = "\x1b[2Jq"},
                                   {.name = "$(touch pwned)"},
                                   {.name = std::string(70, 'a')},
                               }));
    // Every tool is a stand-in that only records that it ran.
    envchanges env = stubs({{"mf", "exit 0"}, {"gftopk", "exit 0"}, {"kpsewhich", "exit 0"}});
    proc::outcome m = mkfonts({"-d", "fonts", "bad.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    for (const char *shown : {"[a;b]", "[x y]", "[../up]", "[sub/cmr10]", "[cmr10\\x00...]",
                              "[\\x1b[2Jq]", "[$(touch pwned)]"})
        EXPECT_NE(m.output.find(std::string("dvidot-mkfonts: font name ") + shown + " refused: "),
                  std::string::npos)
            << shown << "\n"
            << m.output;
    EXPECT_NE(m.output.find("refused: it has an area"), std::string::npos) << m.output;
    EXPECT_NE(m.output.find("refused: it contains a NUL byte"), std::string::npos) << m.output;
    EXPECT_NE(m.output.find("refused: it is longer than 64 characters"), std::string::npos);
    EXPECT_EQ(m.output.find('\x1b'), std::string::npos) << "escape reached the terminal";
    EXPECT_NE(m.output.find("0 present, 0 made, 8 failed"), std::string::npos) << m.output;
    EXPECT_FALSE(fs::exists(dir / "calls.log")) << readfile(dir / "calls.log");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(fonts));
}

// A damaged PK file at a font's exact name stops dvidot's search: it is
// named, made again the usual way, and every other font is made too.
TEST_F(Mkfonts, DamagedFontFileIsMadeAgainAndTheOthersAreMade) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "two.dvi", dvifile({{.name = "cmr10"}, {.k = 1, .name = "cmbx10"}}));
    // mf writes the minute of its run into the font's preamble comment: both
    // runs get the same clock, or a minute that turns between them (likelier
    // on a loaded machine) makes the files differ.
    const envchanges sameclock = {{"SOURCE_DATE_EPOCH", "0"}, {"FORCE_SOURCE_DATE", "1"}};
    proc::outcome first = mkfonts({"-d", "fonts", "two.dvi"}, sameclock);
    ASSERT_EQ(first.code, 0) << first.output;
    const std::string good = readfile(fonts / "174/cmr10.pk");
    writefile(fonts / "174/cmr10.pk", good.substr(0, good.size() / 2));
    fs::remove(fonts / "174/cmbx10.pk");

    proc::outcome m = mkfonts({"-d", "fonts", "two.dvi"}, sameclock);
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("dvidot-mkfonts: fonts/174/cmr10.pk: damaged ("), std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("); removed, and its font made again"), std::string::npos) << m.output;
    EXPECT_NE(m.output.find("0 present, 2 made, 0 failed"), std::string::npos) << m.output;
    EXPECT_EQ(readfile(fonts / "174/cmr10.pk"), good);
    expectexact(rundvidot(dir, "two.dvi", "fonts"), {"fonts/174/cmr10.pk", "fonts/174/cmbx10.pk"});
}

TEST_F(Mkfonts, FailuresAreReportedAndTheOtherFontsAreMade) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "mixed.dvi",
              dvifile({{.name = "nosuchfont"}, {.name = "cmbroken"}, {.name = "cmr10"}}));
    // kpathsea finds a source for cmbroken, which mf then cannot make; the
    // real mf serves cmr10.
    fs::create_directories(dir / "mfsrc");
    writefile(dir / "mfsrc/cmbroken.mf", "% a source mf is never given\n");
    const std::string mf = testlib::findprogram("mf").value().string();
    envchanges env =
        stubs({{"mf", "case \"$1\" in *cmbroken*) echo '! I cannot do cmbroken.'; exit 1;; esac\n"
                      "exec '" +
                          mf + "' \"$@\""}});
    env["MFINPUTS"] = (dir / "mfsrc").string() + ":";
    proc::outcome m = mkfonts({"-d", "fonts", "mixed.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    EXPECT_NE(m.output.find("dvidot-mkfonts: nosuchfont at 174 dpi: no source found: no "
                            "nosuchfont.vf, "),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("no nosuchfont.mf"), std::string::npos) << m.output;
    EXPECT_NE(m.output.find("dvidot-mkfonts: cmbroken at 174 dpi: not made: mf exited with "
                            "status 1: ! I cannot do cmbroken."),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: made fonts/174/cmr10.pk"), std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("0 present, 1 made, 2 failed"), std::string::npos) << m.output;
    // mf's output is kept where the message says.
    size_t at = m.output.find("transcript in ");
    ASSERT_NE(at, std::string::npos) << m.output;
    std::string where = m.output.substr(at + 14, m.output.find('\n', at) - at - 14);
    EXPECT_NE(readfile(where).find("! I cannot do cmbroken."), std::string::npos) << where;
    EXPECT_FALSE(fs::exists(fonts / "174/cmbroken.pk"));
    EXPECT_FALSE(fs::exists(fonts / "174/nosuchfont.pk"));
}

// The lines of ink of a printed page, top to bottom: runs of rows with ink,
// as pairs of (height, width of the ink).
std::vector<std::pair<int, int>> inklines(const p18::pagebitmap &page) {
    std::vector<std::pair<int, int>> out;
    int top = -1, left = p18::pagewidth, right = -1;
    for (int y = 0; y <= p18::pageheight; ++y) {
        bool ink = false;
        for (int x = 0; y < p18::pageheight && x < p18::pagewidth; ++x)
            if (page.get(x, y)) {
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (ink && top < 0)
            top = y;
        if (!ink && top >= 0) {
            out.emplace_back(y - top, right - left + 1);
            top = -1, left = p18::pagewidth, right = -1;
        }
    }
    return out;
}

// A LaTeX document in T1 encoding and the default fonts, made with the
// default source order. Metafont reports errors for a few accented capitals
// of ecss1000 (the sans serif) but writes all of it: the font is made from
// that, with a warning, and every word prints, one a line.
TEST_F(Mkfonts, EveryWordOfAT1DocumentPrints) {
    if (!texready() || !proc::have("latex"))
        GTEST_SKIP() << "latex, mf, gftopk or kpsewhich not installed";
    const std::vector<std::string> words = {"Roman", "\\textsf{Sans}", "\\texttt{Typewriter}",
                                            "\\textsc{Capitals}", "\\textbf{Bold}"};
    std::string body;
    for (const std::string &w : words)
        body += "\\noindent " + w + "\\par\n";
    latex("words", "\\documentclass{article}\\usepackage[T1]{fontenc}\\pagestyle{empty}\n"
                   "\\begin{document}\n" +
                       body + "\\end{document}\n");
    proc::outcome m = mkfonts({"-d", "fonts", "words.dvi"});
    ASSERT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("ecss1000 at 174 dpi: made fonts/174/ecss1000.pk from Metafont "
                            "ecss1000.mf\n"),
              std::string::npos)
        << m.output;
    // One warning line names mf's errors and the transcript, which is there.
    const std::string warning = "ecss1000 at 174 dpi: warning: mf reported ";
    const size_t at = m.output.find(warning);
    ASSERT_NE(at, std::string::npos) << m.output;
    const std::string line = m.output.substr(at, m.output.find('\n', at) - at);
    EXPECT_NE(line.find("errors (! Strange path"), std::string::npos) << line;
    const std::string kept = "transcript kept in ";
    ASSERT_NE(line.find(kept), std::string::npos) << line;
    EXPECT_NE(readfile(line.substr(line.find(kept) + kept.size())).find("! Strange path"),
              std::string::npos);

    const lookup l = rundvidot(dir, "words.dvi", "fonts");
    expectexact(l, {"fonts/174/ecrm1000.pk", "fonts/174/ecss1000.pk", "fonts/174/ectt1000.pk",
                    "fonts/174/eccc1000.pk", "fonts/174/ecbx1000.pk"});
    const std::vector<p18::decodedpage> pages = p18::decode(readfile(dir / "words.p18"));
    ASSERT_EQ(pages.size(), 1u);
    const auto printed = inklines(pages[0].bitmap);
    ASSERT_EQ(printed.size(), words.size()) << l.result.output;
    for (size_t i = 0; i < printed.size(); ++i) {
        // A word of 4 to 10 letters at 10 pt: 12 to 30 dots high, 40 or more
        // wide.
        EXPECT_GE(printed[i].first, 12) << words[i];
        EXPECT_LE(printed[i].first, 30) << words[i];
        EXPECT_GE(printed[i].second, 40) << words[i];
    }
}

// A GF file that mf wrote despite its errors is taken only when its
// checksum agrees with the TFM file: a stand-in mf that writes cmr10's GF
// file for cmbx10 and ends with an error does not give cmbx10. The map file
// names cmbx10.pfb for it, so the font is made from that, and the line says
// why.
TEST_F(Mkfonts, MetafontOutputThatIsNotTheFontFallsBackToType1) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{.name = "cmbx10"}}));
    const std::string mf = testlib::findprogram("mf").value().string();
    envchanges env =
        stubs({{"mf", "'" + mf +
                          "' '\\mode=lqlores; mag=174/180; nonstopmode; input cmr10' >/dev/null\n"
                          "mv cmr10.174gf cmbx10.174gf; echo '! Not the font.'; exit 1"}});
    proc::outcome m = mkfonts({"-d", "fonts", "one.dvi"}, env);
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("cmbx10 at 174 dpi: made fonts/174/cmbx10.pk from Type 1 cmbx10.pfb, "
                            "as Metafont cannot make it (mf exited with status 1: ! Not the "
                            "font. ; transcript in "),
              std::string::npos)
        << m.output;
    EXPECT_EQ(m.output.find("warning"), std::string::npos) << m.output;
    expectexact(rundvidot(dir, "one.dvi", "fonts"), {"fonts/174/cmbx10.pk"});
}

// A Metafont font that cannot be placed (the font directory is a file)
// leaves no scratch directory: the message names none.
TEST_F(Mkfonts, AFontThatCannotBePlacedLeavesNoScratchFiles) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}}));
    writefile(dir / "notadir", "");
    proc::outcome m = mkfonts({"-d", "notadir", "one.dvi"});
    EXPECT_EQ(m.code, 1) << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: not made: cannot create directory notadir/174: "),
              std::string::npos)
        << m.output;
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("dvidot-mkfonts.")) << e.path();
}

TEST_F(Mkfonts, ToolThatHangsIsStoppedAfterTheTimeout) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}, {.name = "cmbx10"}}));
    // The stand-in also notes whether TEXFONTS reached it.
    const std::string leak = "[ -n \"${TEXFONTS+set}\" ] && echo TEXFONTS leaked >> '" +
                             (dir / "calls.log").string() + "'\n";
    envchanges env = stubs({{"mf", leak + "exec sleep 60"}});
    env["TEXFONTS"] = (dir / "fonts/").string();
    proc::outcome m = mkfonts({"--timeout", "1", "-j", "2", "-d", "fonts", "one.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    // With TEXFONTS set kpathsea still finds the sources.
    for (const char *name : {"cmr10", "cmbx10"})
        EXPECT_NE(m.output.find(std::string(name) +
                                " at 174 dpi: not made: mf did not finish within 1 s"),
                  std::string::npos)
            << m.output;
    std::string calls = readfile(dir / "calls.log");
    EXPECT_NE(calls.find("mf \\mode=lqlores; mag=174/180; nonstopmode; input cmr10"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("leaked"), std::string::npos) << calls;
}

TEST_F(Mkfonts, InterruptStopsTheToolsAndLeavesNoPartialFile) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}}));
    // The stand-in interrupts its parent, dvidot-mkfonts, and would then
    // run for a minute: the run must stop it and end at once.
    envchanges env = stubs({{"mf", "touch " + (dir / "fonts/174/cmr10.pk").string() +
                                       "; kill -INT $PPID; exec sleep 60"}});
    fs::create_directories(fonts / "174");
    proc::outcome m = mkfonts({"-d", "fonts", "one.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    EXPECT_NE(m.output.find("dvidot-mkfonts: interrupted"), std::string::npos) << m.output;
    // The scratch files are gone, so no message names them.
    EXPECT_EQ(m.output.find("transcript"), std::string::npos) << m.output;
    // The stand-in's empty file is all there is: nothing was placed.
    EXPECT_EQ(fs::file_size(fonts / "174/cmr10.pk"), 0u);
    for (const auto &e : fs::directory_iterator(fonts / "174"))
        EXPECT_EQ(e.path().filename(), "cmr10.pk") << e.path();
    // No scratch directory is left behind.
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("dvidot-mkfonts.")) << e.path();
}

// A child-process test as root runs the program as another user, from a
// copy that user can reach (the build may lie under /root), with the test's
// directory made that user's. Call it once every file is in place.
struct runner {
    std::string program = MKFONTS_EXE;
    proc::launch with;
};

runner asanotheruser(const fs::path &dir) {
    runner r;
    if (geteuid() != 0)
        return r;
    fs::copy_file(MKFONTS_EXE, dir / "dvidot-mkfonts-copy", fs::copy_options::overwrite_existing);
    r.program = (dir / "dvidot-mkfonts-copy").string();
    r.with.user = NOBODY;
    EXPECT_EQ(lchown(dir.c_str(), NOBODY, NOBODY), 0);
    for (const auto &e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(lchown(e.path().c_str(), NOBODY, NOBODY), 0) << e.path();
    return r;
}

// A font directory in a sticky world-writable directory, where another
// user has planted a link at a level of it (the resolution's folder, or the
// font directory itself): the fonts are not written through it, by root or
// by another user, while a user's own link is followed.
TEST_F(Mkfonts, PlantedLinksInASharedFontDirectoryAreRefused) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link of another user takes root";
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}}));
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0); // the other users reach the shared directory
    const std::string sticky =
        "it is a symbolic link of another user in a sticky world-writable directory";
    const auto setup = [&](const fs::path &shared, const fs::path &victim) {
        fs::create_directories(shared);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        fs::create_directories(victim);
        writefile(victim / "keep", "keep\n");
    };
    // Root's run: another user's link at the resolution's level, and as the
    // font directory itself.
    setup(dir / "shared", dir / "victim");
    ASSERT_TRUE(plant(OTHER, dir / "victim", dir / "shared/174"));
    ASSERT_TRUE(plant(OTHER, dir / "victim", dir / "shared/fonts"));
    struct {
        std::string fontdir, refused;
    } cases[] = {{"shared", "shared/174"}, {"shared/fonts", "shared/fonts"}};
    for (const auto &c : cases) {
        proc::outcome m = mkfonts({"-d", c.fontdir, "one.dvi"});
        EXPECT_EQ(m.code, 1) << m.output;
        EXPECT_NE(m.output.find("cmr10 at 174 dpi: not made: refusing to use the directory " +
                                c.refused + ": " + sticky),
                  std::string::npos)
            << m.output;
    }
    EXPECT_EQ(fs::directory_iterator(dir / "victim")->path().filename(), "keep");
    EXPECT_FALSE(fs::exists(dir / "victim/174"));
    // Root's own link there is followed.
    fs::create_directories(dir / "mine");
    fs::create_directory_symlink(dir / "mine", dir / "shared/mine");
    proc::outcome own = mkfonts({"-d", "shared/mine", "one.dvi"});
    EXPECT_EQ(own.code, 0) << own.output;
    EXPECT_TRUE(fs::exists(dir / "mine/174/cmr10.pk"));

    // Another user's run: a third user's link is refused, its own followed.
    fs::create_directories(dir / "nobodys");
    const runner r = asanotheruser(dir);
    setup(dir / "shared2", dir / "victim2");
    ASSERT_EQ(chown((dir / "victim2").c_str(), NOBODY, NOBODY), 0);
    ASSERT_TRUE(plant(OTHER, dir / "victim2", dir / "shared2/174"));
    ASSERT_TRUE(plant(NOBODY, dir / "nobodys", dir / "shared2/own"));
    envchanges env = NOTEXFONTS;
    env["TMPDIR"] = dir.string();
    proc::outcome m = proc::run({r.program, "-d", "shared2", "one.dvi"}, dir.string(), env,
                                proc::streams::together, r.with);
    EXPECT_EQ(m.code, 1) << m.output;
    EXPECT_NE(m.output.find("refusing to use the directory shared2/174: " + sticky),
              std::string::npos)
        << m.output;
    EXPECT_FALSE(fs::exists(dir / "victim2/cmr10.pk"));
    m = proc::run({r.program, "-d", "shared2/own", "one.dvi"}, dir.string(), env,
                  proc::streams::together, r.with);
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_TRUE(fs::exists(dir / "nobodys/174/cmr10.pk"));
}

// Started with standard output or error closed, the run's progress lines
// go nowhere: none lands in a font file made meanwhile, by eight workers.
TEST_F(Mkfonts, ClosedStandardStreamsDoNotReachTheFonts) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    typeset("tex", {SAMPLE_TEX}, "sample.dvi");
    // mf notes what the run's descriptors 1 and 2 are.
    const std::string mf = testlib::findprogram("mf").value().string();
    const envchanges stubbed =
        stubs({{"mf", "for fd in 1 2; do echo $fd $(readlink /proc/$PPID/fd/$fd) >> \"$FDSLOG\"; "
                      "done\nexec '" +
                          mf + "' \"$@\""}});
    const std::vector<std::vector<int>> closings = {{1}, {2}, {1, 2}};
    const runner r = asanotheruser(dir);
    for (size_t i = 0; i < closings.size(); ++i) {
        const std::string fontdir = "fonts" + std::to_string(i);
        proc::launch with = r.with;
        with.closed = closings[i];
        envchanges env = stubbed;
        for (const auto &[k, v] : NOTEXFONTS)
            env[k] = v;
        env["TMPDIR"] = dir.string();
        const fs::path fdslog = dir / (fontdir + ".log");
        env["FDSLOG"] = fdslog.string();
        proc::outcome m = proc::run({r.program, "-j", "8", "-d", fontdir, "sample.dvi"},
                                    dir.string(), env, proc::streams::together, with);
        EXPECT_EQ(m.code, 0) << m.output;
        int made = 0;
        for (const auto &e : fs::recursive_directory_iterator(dir / fontdir)) {
            if (!e.is_regular_file())
                continue;
            ++made;
            const std::string bytes = readfile(e.path());
            EXPECT_EQ(bytes.find("dpi"), std::string::npos) << e.path();
            EXPECT_EQ(bytes.find("failed"), std::string::npos) << e.path(); // the summary
            fontkit::pkfont f;
            std::string err;
            EXPECT_TRUE(fontkit::readpk({bytes.begin(), bytes.end()}, f, err)) << e.path() << err;
        }
        EXPECT_EQ(made, 8) << fontdir;
        // Each closed one was /dev/null while the fonts were made.
        int seen = 0;
        for (const std::string &line : lines(readfile(fdslog))) {
            const int fd = line[0] - '0';
            if (std::find(with.closed.begin(), with.closed.end(), fd) == with.closed.end())
                continue;
            EXPECT_EQ(line.substr(2), "/dev/null") << fontdir;
            ++seen;
        }
        EXPECT_GT(seen, 0) << fontdir;
    }
}

// SIGHUP and SIGPIPE end the run as SIGINT does, mf stopped and no scratch
// or temporary file left, and then it dies of the signal.
TEST_F(Mkfonts, HangupAndBrokenPipeStopMetafontAndCleanUp) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}}));
    for (int sig : {SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        const fs::path pidfile = dir / "mf.pid";
        fs::remove(pidfile);
        envchanges env = stubs({{"mf", "echo $$ > '" + pidfile.string() + "'; kill -" +
                                           std::to_string(sig) + " $PPID; exec sleep 60"}});
        env["TMPDIR"] = dir.string();
        for (const auto &[k, v] : NOTEXFONTS)
            env[k] = v;
        fs::create_directories(fonts / "174");
        const runner r = asanotheruser(dir);
        proc::outcome m = proc::run({r.program, "-d", "fonts", "one.dvi"}, dir.string(), env,
                                    proc::streams::together, r.with);
        EXPECT_EQ(m.signal, sig) << m.code << m.output;
        // mf was ended, not left running in its own process group.
        const pid_t mf = std::stoi(readfile(pidfile));
        EXPECT_TRUE(kill(mf, 0) != 0 && errno == ESRCH) << mf;
        if (kill(mf, 0) == 0)
            kill(mf, SIGKILL);
        for (const auto &e : fs::directory_iterator(dir))
            EXPECT_FALSE(e.path().filename().string().starts_with("dvidot-mkfonts.")) << e.path();
        EXPECT_TRUE(fs::is_empty(fonts / "174"));
    }
}

TEST_F(Mkfonts, UnreadableInputEndsCleanlyWithAMessage) {
    std::string good = dvifile({{.name = "cmr10"}});
    writefile(dir / "text.dvi", "\\input story\n");
    writefile(dir / "cut.dvi", good.substr(0, good.size() / 2));
    // The postamble pointer after post_post, aimed far beyond the file.
    std::string badpost = good;
    size_t id = badpost.find_last_not_of('\xdf');
    badpost[id - 4] = static_cast<char>(0x7f);
    writefile(dir / "badpost.dvi", badpost);
    fs::create_directory(dir / "adir.dvi");
    struct item {
        const char *file, *message;
    } items[] = {
        {"missing.dvi", "dvidot-mkfonts: missing.dvi: cannot open it: No such file"},
        {"text.dvi", "dvidot-mkfonts: text.dvi: not a DVI file"},
        {"cut.dvi", "dvidot-mkfonts: cut.dvi: findpost():  Bad end of DVI file\n"},
        {"badpost.dvi", "dvidot-mkfonts: badpost.dvi: readpost():  POST missing"},
        {"adir.dvi", "dvidot-mkfonts: adir.dvi: not a regular file"},
    };
    for (const item &it : items) {
        proc::outcome m = mkfonts({"-d", "fonts", it.file});
        EXPECT_EQ(m.code, 1) << it.file << "\n" << m.output;
        EXPECT_NE(m.output.find(it.message), std::string::npos) << it.file << "\n" << m.output;
        // The reason comes alone, not the driver's console report.
        EXPECT_EQ(m.output.find("FATAL"), std::string::npos) << m.output;
    }
}

TEST_F(Mkfonts, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "x.dvi"},
        {"-d"},
        {"x.dvi", "-d", ""},
        {"--formats", "pxl", "x.dvi"},
        {"--formats=pk,", "x.dvi"},
        {"-m", "abc", "x.dvi"},
        {"-m1x", "x.dvi"},
        {"--timeout", "0", "x.dvi"},
        {"-j", "0", "x.dvi"},
        {"-j257", "x.dvi"},
        {"--prefer", "pk", "x.dvi"},
        {"-"},
    };
    for (const auto &c : cases) {
        proc::outcome m = mkfonts(c);
        EXPECT_EQ(m.code, 2) << ::testing::PrintToString(c) << "\n" << m.output;
        EXPECT_NE(m.output.find("usage: dvidot-mkfonts"), std::string::npos) << m.output;
    }
    proc::outcome h = mkfonts({"--help"});
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.output.find("lqlores"), std::string::npos) << h.output;
}

// With no setting at all, dvidot-mkfonts and dvidot agree on the font
// directory, one the user can write: here the system directory is missing
// (or not writable), so it is the user's own under HOME or XDG_DATA_HOME.
struct homecase {
    std::string name;
    bool xdg;            // XDG_DATA_HOME set
    std::string fontdir; // where the font must land, relative to the test dir
};

void PrintTo(const homecase &c, std::ostream *os) { *os << c.name; }

class MkfontsDefaultDir : public Mkfonts, public ::testing::WithParamInterface<homecase> {};

TEST_P(MkfontsDefaultDir, ToolAndDriverAgree) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    if (access("/usr/local/share/dvidot/fonts", W_OK) == 0)
        GTEST_SKIP() << "the system font directory is writable: it would be used";
    const homecase &c = GetParam();
    writefile(dir / "one.dvi", dvifile({{.name = "cmr10"}}));
    fs::create_directories(dir / "home");
    envchanges env = NOTEXFONTS;
    env["HOME"] = (dir / "home").string();
    env["XDG_DATA_HOME"] =
        c.xdg ? std::optional<std::string>((dir / "xdg").string()) : std::nullopt;
    proc::outcome m = mkfonts({"one.dvi"}, env);
    ASSERT_EQ(m.code, 0) << m.output;
    const std::string made = (dir / c.fontdir / "174/cmr10.pk").string();
    EXPECT_NE(m.output.find("made " + made), std::string::npos) << m.output;
    EXPECT_TRUE(fs::exists(made)) << m.output;
    expectexact(rundvidot(dir, "one.dvi", "", {}, env), {made});
}

INSTANTIATE_TEST_SUITE_P(Homes, MkfontsDefaultDir,
                         ::testing::Values(homecase{"Home", false,
                                                    "home/.local/share/dvidot/fonts"},
                                           homecase{"XdgDataHome", true, "xdg/dvidot/fonts"}),
                         [](const ::testing::TestParamInfo<homecase> &i) { return i.param.name; });

} // namespace
