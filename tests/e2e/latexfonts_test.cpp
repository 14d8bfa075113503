// End to end with the fonts of a modern TeX installation: LaTeX documents in
// Type 1 fonts (through the map and its encodings, slanted and extended) and
// in virtual fonts over Type 1 and Metafont fonts. dvidot-mkfonts makes every
// font at the driver's resolution; the printed pages are compared with dvips
// and Ghostscript, which rasterise the same outlines from the same map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/pages.h"
#include "support/proc.h"

namespace fs = std::filesystem;
using namespace pages;

namespace {

const fs::path LATEX = fs::path(DVIDOT_SOURCE_DIR) / "tests" / "e2e" / "latex";
// kpathsea reads TEXFONTS as its own search path: never hand it to TeX.
const std::map<std::string, std::optional<std::string>> TEXENV = {{"TEXFONTS", std::nullopt}};

fs::path workdir;
bool tools = false;

struct document {
    std::string name;    // the DVI file's name
    std::string program; // latex or tex
    std::string input;   // what the program is given
};

// The documents: whole LaTeX pages in the font set-ups people use, and tables
// of every code of a slanted, an extended and a symbol font.
std::vector<document> documents() {
    std::vector<document> docs;
    for (const char *n :
         {"lmodern", "mathptmx", "mathpazo", "helvet", "courier", "txfonts", "marvosym"})
        docs.push_back({n, "latex", (LATEX / (std::string(n) + ".tex")).string()});
    for (const char *f : {"ptmro8r", "ptmr8rn", "psyr"})
        docs.push_back(
            {std::string("table-") + f, "tex",
             std::string("\\def\\tablefont{") + f + "}\\input " + (LATEX / "fonttable").string()});
    return docs;
}

fs::path typeset(const document &d) {
    std::vector<std::string> argv = {d.program, "-interaction=nonstopmode"};
    if (d.program == "tex")
        argv.push_back("-jobname=" + d.name);
    argv.push_back(d.input);
    auto r = proc::run(argv, workdir.string(), TEXENV);
    EXPECT_EQ(r.code, 0) << r.output;
    return workdir / (d.name + ".dvi");
}

// dvips with the installation's map, dvidot's origin (1in from each edge at
// 180 dots) matched by moving the peer's 0.1in up and left, then Ghostscript at
// 200 dpi on the driver's page size. Returns the pages written.
std::vector<fs::path> peerpages(const fs::path &dvi) {
    const std::string stem = (workdir / (dvi.stem().string() + "-peer")).string();
    const std::string ps = stem + ".ps";
    auto d = proc::run({"dvips", "-R2", "-q", "-M", "-D", "200", "-u", "psfonts.map", "-T",
                        "7.36in,10.08in", "-O", "-0.1in,-0.1in", "-o", ps, dvi.string()},
                       workdir.string(), {{"TEXFONTS", std::nullopt}, {"DVIPSRC", "/dev/null"}});
    EXPECT_EQ(d.code, 0) << d.output;
    EXPECT_EQ(d.output.find("not found"), std::string::npos) << d.output;
    auto g = proc::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r200",
                        "-g1472x2016", "-dFIXEDMEDIA", "-sOutputFile=" + stem + "%d.pbm", "-c",
                        "0 0 .setfilladjust2", "-f", ps},
                       workdir.string());
    EXPECT_EQ(g.code, 0) << g.output;
    std::vector<fs::path> out;
    for (int i = 1; fs::exists(stem + std::to_string(i) + ".pbm"); ++i)
        out.push_back(stem + std::to_string(i) + ".pbm");
    return out;
}

class LatexFonts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tools = proc::have("latex") && proc::have("tex") && proc::have("dvips") &&
                proc::have("gs") && proc::have("mf") && proc::have("gftopk");
        if (!tools)
            return;
        workdir = suitedir("dvidot-latex");
    }
    static void TearDownTestSuite() { removesuitedir(workdir); }
    void SetUp() override {
        if (!tools)
            GTEST_SKIP() << "latex, tex, dvips, gs, mf or gftopk not installed";
    }
};

// Every font is made, the driver opens each at its exact size, and every page
// agrees with the peer's within one dot on at least 97% of the black dots of
// either picture.
TEST_F(LatexFonts, EveryPageMatchesDvipsAndGhostscript) {
    const fs::path fonts = workdir / "fonts";
    const std::string texfonts = "-eTEXFONTS=" + fonts.string() + "/";
    for (const document &doc : documents()) {
        SCOPED_TRACE(doc.name);
        const fs::path dvi = typeset(doc);
        auto mk = proc::run({DVIDOT_MKFONTS, "-m", "1000", "-d", fonts.string(), dvi.string()},
                            workdir.string(), TEXENV);
        ASSERT_EQ(mk.code, 0) << mk.output;
        auto r = proc::run({DVIDOT_BINARY, "-m1000", texfonts, dvi.string()}, workdir.string());
        ASSERT_EQ(r.code, 0) << r.output;
        for (const char *warning : {"could not be opened", "Substituting", "nearest"})
            EXPECT_EQ(r.output.find(warning), std::string::npos) << r.output;
        fs::path p18 = dvi;
        p18.replace_extension(".p18");
        const auto ours = decode(p18);
        const auto theirs = peerpages(dvi);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const bitmap a = frompage(ours[i].bitmap), b = readpbm(theirs[i]);
            long na, nb;
            const double ab = matched(a, b, na), ba = matched(b, a, nb);
            std::cout << "[ figure ] " << doc.name << " page " << i + 1 << ": tol1 "
                      << std::min(ab, ba) << " (dvidot " << na << " dots, " << ab
                      << " matched; peer " << nb << " dots, " << ba << " matched)\n";
            EXPECT_GT(na, 500) << "page " << i + 1;
            EXPECT_GE(std::min(ab, ba), 0.97) << "page " << i + 1;
        }
    }
}

} // namespace
