// dvidot-mkfonts on the fonts of a modern TeX installation: Type 1 fonts
// named by the map file, virtual fonts over Type 1 and Metafont bases, the
// slanted and extended fonts of the map file, one virtual font at several
// sizes; and damaged map lines, encodings, Type 1, VF and TFM files, and
// virtual fonts that refer to each other, put in kpathsea's way through its
// own environment variables.
#include "mkfonts_test.h"

#include <algorithm>
#include <cmath>

#include "fontkit/glyph.h"
#include "fontkit/pkread.h"

using namespace mkfonts_test;

namespace {

bool latexready() {
    return proc::have("latex") && proc::have("mf") && proc::have("gftopk") &&
           proc::have("kpsewhich");
}

// The PK files a run says it made, in the order of its lines.
std::vector<std::string> madefiles(const std::string &output) {
    std::vector<std::string> files;
    for (const std::string &line : lines(output)) {
        size_t at = line.find(": made ");
        if (at == std::string::npos)
            continue;
        size_t end = line.find(' ', at + 7);
        files.push_back(line.substr(at + 7, end - at - 7));
    }
    return files;
}

fontkit::pkfont readpkfile(const fs::path &p) {
    std::string bytes = readfile(p);
    fontkit::pkfont f;
    std::string err;
    EXPECT_TRUE(fontkit::readpk(std::vector<uint8_t>(bytes.begin(), bytes.end()), f, err))
        << p << ": " << err;
    return f;
}

const fontkit::pkchar *findchar(const fontkit::pkfont &f, uint32_t code) {
    for (const fontkit::pkchar &c : f.chars)
        if (c.code == code)
            return &c;
    return nullptr;
}

// Mean column of the black pixels of a glyph's rows from..to (top row 0),
// relative to its reference point.
double meancolumn(const fontkit::glyph &g, int from, int to) {
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, from); y < std::min(g.height, to); ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.at(x, y)) {
                sum += x - g.hoff;
                ++n;
            }
    return n ? sum / n : 0;
}

int inkwidth(const fontkit::glyph &g) {
    int lo = g.width, hi = -1;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.at(x, y)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return hi - lo + 1;
}

TEST_F(Mkfonts, LatinModernDocumentGetsEveryFontDvidotNeeds) {
    if (!latexready())
        GTEST_SKIP() << "latex, mf, gftopk or kpsewhich not installed";
    latex("lm", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{lmodern}\n"
                "\\begin{document}\nGr\\\"u\\ss e, \\textbf{bold}, \\textit{italic}, "
                "\\texttt{typewriter}, \\textsc{Small Caps}; $x^2+\\sum_{i=1}^n y_i$.\n"
                "\\end{document}\n");
    proc::outcome m = mkfonts({"-d", "fonts", "lm.dvi"});
    ASSERT_EQ(m.code, 0) << m.output;
    std::vector<std::string> made = madefiles(m.output);
    ASSERT_GE(made.size(), 5u) << m.output;
    for (const char *font : {"ec-lmr10", "ec-lmbx10", "ec-lmri10", "ec-lmtt10", "ec-lmcsc10"})
        EXPECT_NE(m.output.find(std::string(font) + " at 174 dpi: made fonts/174/" + font +
                                ".pk from Type 1 "),
                  std::string::npos)
            << font << "\n"
            << m.output;
    EXPECT_NE(m.output.find("dvidot-mkfonts: 0 present, " + std::to_string(made.size()) +
                            " made, 0 failed"),
              std::string::npos)
        << m.output;
    expectexact(rundvidot(dir, "lm.dvi", "fonts"), made);
}

TEST_F(Mkfonts, TimesMathIsVirtualOverType1AndMetafontBases) {
    if (!latexready())
        GTEST_SKIP() << "latex, mf, gftopk or kpsewhich not installed";
    latex("tm", "\\documentclass{article}\n\\usepackage{mathptmx}\n\\begin{document}\n"
                "Times, \\textbf{bold}: $\\alpha+\\beta=\\int_0^1 f(x)\\,dx$, "
                "$\\mathcal{A}\\otimes\\Bigl(\\sum_i x_i\\Bigr)$.\n\\end{document}\n");
    proc::outcome m = mkfonts({"-d", "fonts", "tm.dvi"});
    ASSERT_EQ(m.code, 0) << m.output;
    // The text fonts are virtual over the Type 1 fonts of the map file; the
    // math fonts also take glyphs from Computer Modern and rsfs, which
    // Metafont makes at the size the virtual font uses them.
    EXPECT_NE(m.output.find("ptmr7t at 174 dpi: made fonts/174/ptmr7t.pk from virtual font "
                            "ptmr7t.vf over ptmr8r (Type 1)"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("zptmcm7m at 174 dpi: made fonts/174/zptmcm7m.pk from virtual font "
                            "zptmcm7m.vf over "),
              std::string::npos)
        << m.output;
    for (const char *base : {"cmmi10 (Metafont)", "cmsy10 (Metafont)", "rsfs10 (Metafont)",
                             "cmex10 (Metafont)", "psyr (Type 1)"})
        EXPECT_NE(m.output.find(base), std::string::npos) << base << "\n" << m.output;
    std::vector<std::string> made = madefiles(m.output);
    expectexact(rundvidot(dir, "tm.dvi", "fonts"), made);
    // Every file made is a PK file of characters.
    for (const std::string &f : made)
        EXPECT_FALSE(readpkfile(dir / f).chars.empty()) << f;
}

TEST_F(Mkfonts, SlantedAndExtendedFontsOfTheMapFile) {
    if (!latexready())
        GTEST_SKIP() << "latex, mf, gftopk or kpsewhich not installed";
    // A table of the letters in the upright, slanted (.167 SlantFont) and
    // narrowed (.82 ExtendFont) Times of the map file.
    writefile(dir / "table.tex", "\\font\\up=ptmr8r \\font\\sl=ptmro8r \\font\\nr=ptmr8rn\n"
                                 "\\def\\row#1{\\line{#1 ABCDEFGHIJKLMNOPQRSTUVWXYZ\\hfil}"
                                 "\\line{#1 abcdefghijklmnopqrstuvwxyz\\hfil}}\n"
                                 "\\row\\up \\row\\sl \\row\\nr \\end\n");
    typeset("tex", {"table.tex"}, "table.dvi");
    // GF files asked for too: these fonts give PK files only, and say so.
    proc::outcome m = mkfonts({"--formats", "pk,gf", "-d", "fonts", "table.dvi"});
    ASSERT_EQ(m.code, 0) << m.output;
    for (const char *font : {"ptmr8r", "ptmro8r", "ptmr8rn"}) {
        EXPECT_NE(m.output.find(std::string(font) + " at 174 dpi: made fonts/174/" + font +
                                ".pk from Type 1 utmr8a.pfb"),
                  std::string::npos)
            << m.output;
        EXPECT_NE(m.output.find(std::string(font) +
                                " at 174 dpi: no GF file: a Type 1 font gives a PK file only"),
                  std::string::npos)
            << m.output;
        EXPECT_FALSE(fs::exists(fonts / "174" / (std::string(font) + ".gf")));
    }
    expectexact(rundvidot(dir, "table.dvi", "fonts"),
                {"fonts/174/ptmr8r.pk", "fonts/174/ptmro8r.pk", "fonts/174/ptmr8rn.pk"});
    // Run again, they are there: the GF files they cannot have are no failure.
    proc::outcome again = mkfonts({"--formats", "pk,gf", "-d", "fonts", "table.dvi"});
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_NE(again.output.find("ptmro8r at 174 dpi: already present in fonts/174/ptmro8r.pk; "
                                "no GF file"),
              std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("4 present, 0 made, 0 failed"), std::string::npos) << again.output;

    fontkit::pkfont up = readpkfile(fonts / "174/ptmr8r.pk");
    fontkit::pkfont sl = readpkfile(fonts / "174/ptmro8r.pk");
    fontkit::pkfont nr = readpkfile(fonts / "174/ptmr8rn.pk");
    for (uint32_t c : {'H', 'l', 'I'}) {
        const fontkit::pkchar *u = findchar(up, c), *s = findchar(sl, c), *n = findchar(nr, c);
        ASSERT_TRUE(u && s && n) << char(c);
        // Slanted: the top leans right of the bottom by about .167 of the
        // height; upright it does not.
        const int h = s->raster.height;
        double lean = meancolumn(s->raster, 0, h / 4) - meancolumn(s->raster, 3 * h / 4, h);
        double still = meancolumn(u->raster, 0, h / 4) - meancolumn(u->raster, 3 * h / 4, h);
        EXPECT_NEAR(lean, 0.167 * 0.75 * h, 2.0) << char(c);
        EXPECT_NEAR(still, 0.0, 1.0) << char(c);
        // Extended by .82: narrower ink and escapement, same height.
        EXPECT_NEAR(inkwidth(n->raster), 0.82 * inkwidth(u->raster), 1.5) << char(c);
        EXPECT_NEAR(n->dx / 65536.0, 0.82 * u->dx / 65536.0, 0.1) << char(c);
        EXPECT_EQ(n->raster.height, u->raster.height) << char(c);
    }
}

TEST_F(Mkfonts, OneVirtualFontAtFiveSizesGivesFivePkFiles) {
    if (!latexready())
        GTEST_SKIP() << "latex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "mags.tex",
              "\\nopagenumbers\\font\\a=ptmr8t \\font\\b=ptmr8t scaled \\magstephalf\n"
              "\\font\\c=ptmr8t scaled \\magstep1 \\font\\d=ptmr8t scaled "
              "\\magstep2\n\\font\\e=ptmr8t scaled \\magstep3\n"
              "\\a Times \\b Times \\c Times \\d Times \\e Times\\end\n");
    typeset("tex", {"mags.tex"}, "mags.dvi");
    proc::outcome m = mkfonts({"-d", "fonts", "mags.dvi"});
    ASSERT_EQ(m.code, 0) << m.output;
    // 868 x 1, 1.095, 1.2, 1.44, 1.728 as magnification numbers over 5.
    const std::vector<std::string> files = {"fonts/174/ptmr8t.pk", "fonts/190/ptmr8t.pk",
                                            "fonts/208/ptmr8t.pk", "fonts/250/ptmr8t.pk",
                                            "fonts/300/ptmr8t.pk"};
    for (const std::string &f : files)
        EXPECT_NE(m.output.find("made " + f + " from virtual font ptmr8t.vf over ptmr8r"),
                  std::string::npos)
            << f << "\n"
            << m.output;
    EXPECT_NE(m.output.find("0 present, 5 made, 0 failed"), std::string::npos) << m.output;
    expectexact(rundvidot(dir, "mags.dvi", "fonts"), files);
    // The same glyph grows with the resolution.
    int last = 0;
    for (const std::string &f : files) {
        fontkit::pkfont pk = readpkfile(dir / f);
        const fontkit::pkchar *t = findchar(pk, 'T');
        ASSERT_TRUE(t) << f;
        EXPECT_GT(t->raster.height, last) << f;
        last = t->raster.height;
    }
}

// Damaged files where kpathsea looks first: each font that needs one is
// reported with the file and the fault, and every other font is made.
TEST_F(Mkfonts, DamagedFilesAreNamedAndTheOtherFontsAreMade) {
    if (!latexready())
        GTEST_SKIP() << "latex, mf, gftopk or kpsewhich not installed";
    const fs::path fx = dir / "fixture";
    fs::create_directories(fx);
    writefile(fx / "psfonts.map",
              "% a map of good and bad lines\n"
              "ptmr8r NimbusRomNo9L-Regu \"TeXBase1Encoding ReEncodeFont\" <8r.enc <utmr8a.pfb\n"
              "ptmb8r NimbusRomNo9L-Medi \"TeXBase1Encoding ReEncodeFont <8r.enc <utmb8a.pfb\n"
              "ptmri8r NimbusRomNo9L-ReguItal \"broken ReEncodeFont\" <broken.enc <utmri8a.pfb\n"
              "phvr8r NimbusSanL-Regu \"TeXBase1Encoding ReEncodeFont\" <8r.enc <broken.pfb\n"
              "pcrr8r NimbusMonL-Regu \"TeXBase1Encoding ReEncodeFont\" <8r.enc <ucrr8a.pfb\n"
              "psyr StandardSymL\n");
    writefile(fx / "broken.enc", "/broken [ /A /B /C\n");
    writefile(fx / "broken.pfb", std::string("\x80\x01\xff\xff\xff\x7f", 6) + "%!PS-junk");
    writefile(fx / "pcrr8r.tfm", std::string("\0\x09\0\x02\0\x41\0\x40", 8));
    writefile(fx / "ptmr8t.vf", std::string("\xf7\xca\x05junk!", 8));
    writefile(dir / "bad.dvi", dvifile({{.name = "ptmr8r"},
                                        {.name = "ptmb8r"},
                                        {.name = "ptmri8r"},
                                        {.name = "phvr8r"},
                                        {.name = "pcrr8r"},
                                        {.name = "ptmr8t"},
                                        {.name = "psyr"},
                                        {.name = "cmr10"}}));
    const std::string f = fx.string();
    envchanges env = {{"TEXFONTMAPS", f},
                      {"ENCFONTS", f + ":"},
                      {"T1FONTS", f + ":"},
                      {"TFMFONTS", f + ":"},
                      {"VFFONTS", f + ":"}};
    proc::outcome m = mkfonts({"-d", "fonts", "bad.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    const std::string map = (fx / "psfonts.map").string();
    struct expect {
        const char *font;
        std::string says; // after "NAME at 174 dpi: "
    } cases[] = {
        {"ptmb8r", "its map line cannot be read: " + map + ": line 3: "},
        {"ptmri8r", "not made: " + (fx / "broken.enc").string() + ": "},
        {"phvr8r", "not made: " + (fx / "broken.pfb").string() + ": "},
        {"pcrr8r", "not made: " + (fx / "pcrr8r.tfm").string() + ": "},
        {"ptmr8t", "not made: " + (fx / "ptmr8t.vf").string() + ": "},
        {"psyr", "cannot be made: " + map +
                     " gives no font file for it (StandardSymL is a font resident in a "
                     "PostScript printer)"},
    };
    for (const expect &c : cases)
        EXPECT_NE(
            m.output.find("dvidot-mkfonts: " + std::string(c.font) + " at 174 dpi: " + c.says),
            std::string::npos)
            << c.font << "\n"
            << m.output;
    EXPECT_NE(m.output.find("ptmr8r at 174 dpi: made fonts/174/ptmr8r.pk from Type 1"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: made fonts/174/cmr10.pk from Metafont"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("0 present, 2 made, 6 failed"), std::string::npos) << m.output;
    // Only the fonts made are in the font directory.
    std::vector<std::string> inside;
    for (const auto &e : fs::recursive_directory_iterator(fonts))
        if (!e.is_directory())
            inside.push_back(e.path().filename().string());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"cmr10.pk", "ptmr8r.pk"}));
}

// Makes name.vf and name.tfm in fx with vptovf: a virtual font whose one
// character, A, is the A of base.
void onecharvf(const fs::path &fx, const std::string &name, const std::string &base) {
    writefile(fx / (name + ".vpl"),
              "(DESIGNSIZE R 10.0)\n(MAPFONT D 0 (FONTNAME " + base +
                  ") (FONTDSIZE R 10.0))\n"
                  "(CHARACTER C A (CHARWD R 0.5) (CHARHT R 0.7) (MAP (SETCHAR C A)))\n");
    proc::outcome v =
        proc::run({"vptovf", name + ".vpl", name + ".vf", name + ".tfm"}, fx.string(), NOTEXFONTS);
    ASSERT_EQ(v.code, 0) << v.output;
}

// Virtual fonts made with vptovf that refer to each other, or nest deeper
// than the bound, end with a message that shows the chain.
TEST_F(Mkfonts, VirtualFontLoopsAndDeepNestingAreReported) {
    if (!latexready() || !proc::have("vptovf"))
        GTEST_SKIP() << "vptovf or the TeX tools not installed";
    const fs::path fx = dir / "vf";
    fs::create_directories(fx);
    auto virtualfont = [&](const std::string &name, const std::string &base) {
        ASSERT_NO_FATAL_FAILURE(onecharvf(fx, name, base));
    };
    virtualfont("loopa", "loopb");
    virtualfont("loopb", "loopa");
    // deep0 -> deep1 -> ... -> deep9 -> cmr10: ten virtual fonts.
    for (int i = 0; i < 10; ++i)
        virtualfont("deep" + std::to_string(i), i < 9 ? "deep" + std::to_string(i + 1) : "cmr10");
    // Three levels are fine.
    virtualfont("short0", "short1");
    virtualfont("short1", "short2");
    virtualfont("short2", "cmr10");
    writefile(dir / "loop.dvi",
              dvifile({{.name = "loopa"}, {.name = "deep0"}, {.name = "short0"}}));
    const std::string f = fx.string() + ":";
    proc::outcome m = mkfonts({"-d", "fonts", "loop.dvi"}, {{"VFFONTS", f}, {"TFMFONTS", f}});
    EXPECT_EQ(m.code, 1) << m.output;
    EXPECT_NE(m.output.find("loopa at 174 dpi: not made: virtual fonts refer to each other in a "
                            "loop: loopa -> loopb -> loopa"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("deep0 at 174 dpi: not made: virtual fonts nested more than 8 deep: "
                            "deep0 -> deep1 -> deep2 -> deep3 -> deep4 -> deep5 -> deep6 -> "
                            "deep7 -> deep8"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("short0 at 174 dpi: made fonts/174/short0.pk from virtual font "
                            "short0.vf over short1 (virtual)"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("0 present, 1 made, 2 failed"), std::string::npos) << m.output;
    fontkit::pkfont pk = readpkfile(fonts / "174/short0.pk");
    ASSERT_EQ(pk.chars.size(), 1u);
    EXPECT_EQ(pk.chars[0].code, uint32_t('A'));
    EXPECT_FALSE(pk.chars[0].raster.empty()) << "cmr10's A, three levels down";
}

// A Metafont base font of a virtual font that Metafont cannot make is made
// from the Type 1 font the map file names for it, with a warning.
TEST_F(Mkfonts, AMetafontBaseFallsBackToType1) {
    if (!latexready() || !proc::have("vptovf"))
        GTEST_SKIP() << "vptovf or the TeX tools not installed";
    const fs::path fx = dir / "vf";
    fs::create_directories(fx);
    ASSERT_NO_FATAL_FAILURE(onecharvf(fx, "overcm", "cmr10"));
    writefile(dir / "over.dvi", dvifile({{.name = "overcm"}}));
    envchanges env = stubs({{"mf", "echo '! No Metafont today.'; exit 1"}});
    const std::string f = fx.string() + ":";
    env["VFFONTS"] = f;
    env["TFMFONTS"] = f;
    proc::outcome m = mkfonts({"-d", "fonts", "over.dvi"}, env);
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("overcm at 174 dpi: made fonts/174/overcm.pk from virtual font "
                            "overcm.vf over cmr10 (Metafont)"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("overcm at 174 dpi: warning: cmr10: made from Type 1 cmr10.pfb, as "
                            "Metafont cannot make it (mf exited with status 1: ! No Metafont "
                            "today."),
              std::string::npos)
        << m.output;
    fontkit::pkfont pk = readpkfile(fonts / "174/overcm.pk");
    ASSERT_EQ(pk.chars.size(), 1u);
    EXPECT_FALSE(pk.chars[0].raster.empty()) << "cmr10's A from cmr10.pfb";
}

} // namespace
