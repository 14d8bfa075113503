// End to end with real TeX and Metafont output: documents typeset by tex,
// fonts made by mf in the 24-pin printer mode, pages printed by dvidot and
// decoded from the printer stream, and compared with the same DVI rendered
// by dvips and Ghostscript from the same PK files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include <png.h>

#include "e2e/pages.h"
#include "fonts/fonts.h"
#include "fonts/magtable.h"
#include "preview/p18decode.h"
#include "support/harness.h"
#include "support/proc.h"
#include "testlib/pxlwriter.h"
#include "testlib/textools.h"

namespace fs = std::filesystem;

namespace {

using namespace pages;

const std::string DVIDOT = DVIDOT_BINARY;
const fs::path E2E = fs::path(DVIDOT_SOURCE_DIR) / "tests" / "e2e";

// kpathsea reads TEXFONTS as its own search path: never hand it to TeX.
const std::map<std::string, std::optional<std::string>> TEXENV = {{"TEXFONTS", std::nullopt}};

fs::path workdir;
bool tools = false;

fs::path typeset(const std::string &name, const std::string &source) {
    std::ofstream(workdir / (name + ".tex")) << source;
    auto r =
        proc::run({"tex", "-interaction=nonstopmode", name + ".tex"}, workdir.string(), TEXENV);
    EXPECT_EQ(r.code, 0) << r.output;
    return workdir / (name + ".dvi");
}

// Runs dvidot in a directory of its own; returns the console text.
proc::outcome dvidot(const fs::path &dir, const std::vector<std::string> &args) {
    fs::create_directories(dir);
    std::vector<std::string> argv = {DVIDOT};
    argv.insert(argv.end(), args.begin(), args.end());
    return proc::run(argv, dir.string());
}

// Makes every font the driver looks for in fontdir at the magnification it
// asks for, as the driver's own warnings name them, until none is missing.
void makefonts(const fs::path &dvi, const fs::path &fontdir, const std::vector<std::string> &extra,
               bool gf = false) {
    std::vector<std::string> args = {"-q", "-l", "-eTEXFONTS=" + fontdir.string() + "/"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dvi.string());
    const std::regex missing(
        "Font file \\[([A-Za-z0-9]+) \\[mag ([0-9]+)\\]\\] could not be opened");
    for (int round = 0; round < 3; ++round) {
        auto r = dvidot(workdir / "probe", args);
        std::set<std::pair<std::string, int>> wanted;
        for (std::sregex_iterator it(r.output.begin(), r.output.end(), missing), end; it != end;
             ++it)
            wanted.insert({(*it)[1], std::stoi((*it)[2])});
        if (wanted.empty())
            return;
        for (auto &[name, mag] : wanted) {
            std::string res = std::to_string((2 * mag + 5) / 10); // nearest to mag / 5
            std::vector<std::string> mk = {"bash", (E2E / "mkfont.sh").string(), name, res,
                                           fontdir.string()};
            if (gf)
                mk.push_back("gf");
            auto m = proc::run(mk, workdir.string(), TEXENV);
            ASSERT_EQ(m.code, 0) << m.output;
        }
    }
    FAIL() << "fonts still missing for " << dvi;
}

class RealTex : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tools = proc::have("tex") && proc::have("mf") && proc::have("gftopk");
        if (!tools)
            return;
        workdir = suitedir("dvidot-e2e");
    }
    static void TearDownTestSuite() { removesuitedir(workdir); }
    void SetUp() override {
        if (!tools)
            GTEST_SKIP() << "tex, mf or gftopk not installed";
    }
};

// Two rules whose places follow from the DVI alone: 173.6 dots per inch by
// default (200 with -m1000) from an origin 180 dots in from each edge.
TEST_F(RealTex, RulesLandWhereTheyBelong) {
    auto dvi = typeset("rules", "\\shipout\\vbox{\\hrule width 2in height 1in \\kern 1in "
                                "\\moveright 3in\\vbox{\\hrule width 0.5in height 2in}}\n\\end\n");
    struct rect {
        int x0, x1, y0, y1; // inclusive, y from the top
    };
    struct {
        std::vector<std::string> args;
        rect a, b;
    } cases[] = {
        {{}, {180, 527, 180, 353}, {701, 787, 526, 873}},
        {{"-m1000"}, {180, 579, 180, 379}, {780, 879, 580, 979}},
    };
    for (auto &c : cases) {
        fs::path dir = workdir / ("rules" + std::to_string(c.args.size()));
        std::vector<std::string> args = c.args;
        args.push_back(dvi.string());
        auto r = dvidot(dir, args);
        ASSERT_EQ(r.code, 0) << r.output;
        auto pages = decode(workdir / "rules.p18");
        ASSERT_EQ(pages.size(), 1u);
        auto page = frompage(pages[0].bitmap);
        long wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                auto in = [&](const rect &q) {
                    return x >= q.x0 && x <= q.x1 && y >= q.y0 && y <= q.y1;
                };
                wrong += page[static_cast<size_t>(y) * W + x] != (in(c.a) || in(c.b));
            }
        EXPECT_EQ(wrong, 0) << "ink box " << pages[0].stats.ink.left << ".."
                            << pages[0].stats.ink.right << " x " << pages[0].stats.ink.top << ".."
                            << pages[0].stats.ink.bottom;
        EXPECT_TRUE(fs::exists(dir)); // dvidot wrote next to the DVI file, not here
        EXPECT_FALSE(fs::exists(dir / "XXXXXXXX.TMA"));
    }
}

const char *TABLES = "\\let\\noinit!\n\\input testfont\n"
                     "\\def\\fontname{cmr10}\\startfont\\table\n"
                     "\\def\\fontname{cmbx10 scaled\\magstep1}\\startfont\\table\n"
                     "\\def\\fontname{cmti10 scaled\\magstep2}\\startfont\\table\n"
                     "\\def\\fontname{cmtt10 scaled\\magstephalf}\\startfont\\table\n"
                     "\\def\\fontname{cmsl10 scaled\\magstep3}\\startfont\\table\n"
                     "\\end\n";

// Every page of Knuth's story and of font tables in several fonts and
// magsteps against the peer rendering at 200 dots per inch.
TEST_F(RealTex, TextMatchesPeerRendering) {
    if (!proc::have("dvips") || !proc::have("gs"))
        GTEST_SKIP() << "dvips or gs not installed";
    std::vector<fs::path> docs = {typeset("knuthstory", "\\input story\n\\end\n"),
                                  typeset("tables", TABLES)};
    fs::path fonts = workdir / "fonts200";
    for (auto &dvi : docs) {
        makefonts(dvi, fonts, {"-m1000"});
        auto r = dvidot(workdir / "run200",
                        {"-m1000", "-eTEXFONTS=" + fonts.string() + "/", dvi.string()});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output.find("could not be opened"), std::string::npos) << r.output;
        fs::path p18 = dvi;
        p18.replace_extension(".p18");
        auto pages = decode(p18);
        fs::path pbm = workdir / (dvi.stem().string() + "-peer.pbm");
        // The peer's origin moved to 180 dots, where dvidot's 1-inch offset puts it.
        auto peer = proc::run({"bash", (E2E / "peer_render.sh").string(), dvi.string(),
                               fonts.string(), pbm.string(), "-0.1in,-0.1in"},
                              workdir.string(), TEXENV);
        ASSERT_EQ(peer.code, 0) << peer.output;
        for (size_t i = 0; i < pages.size(); ++i) {
            fs::path peerpage =
                workdir / (dvi.stem().string() + "-peer" + std::to_string(i + 1) + ".pbm");
            ASSERT_TRUE(fs::exists(peerpage)) << peerpage;
            bitmap ours = frompage(pages[i].bitmap), theirs = readpbm(peerpage);
            long nours, ntheirs;
            double a = matched(ours, theirs, nours), b = matched(theirs, ours, ntheirs);
            std::cout << "[ figure ] " << dvi.stem().string() << " page " << i + 1 << ": " << nours
                      << " black dots, " << 100 * a << "% matched by the peer; peer " << ntheirs
                      << " black dots, " << 100 * b << "% matched by dvidot\n";
            EXPECT_GT(nours, 1000);
            EXPECT_GE(a, 0.99) << dvi.stem() << " page " << i + 1;
            EXPECT_GE(b, 0.99) << dvi.stem() << " page " << i + 1;
        }
        EXPECT_FALSE(fs::exists(workdir / "run200" / "XXXXXXXX.TMA"));
    }
}

// The same glyphs from GF files and from PK files give the same bytes.
TEST_F(RealTex, GfAndPkPrintTheSameBytes) {
    auto dvi = typeset("knuthstory", "\\input story\n\\end\n");
    fs::path fonts = workdir / "fonts-gf";
    makefonts(dvi, fonts, {}, true);
    std::vector<uint8_t> out[2];
    const char *lists[2] = {"-eFONTLIST=PK", "-eFONTLIST=GF"};
    for (int i = 0; i < 2; ++i) {
        auto r = dvidot(workdir / "gfpk", {"-q", "-d24", lists[i],
                                           "-eTEXFONTS=" + fonts.string() + "/", dvi.string()});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(i ? ".gf] mode [rb]--[OK]" : ".pk] mode [rb]--[OK]"),
                  std::string::npos);
        EXPECT_EQ(r.output.find("could not be opened"), std::string::npos) << r.output;
        out[i] = support::readfile(workdir / "knuthstory.p18");
    }
    EXPECT_GT(out[0].size(), 1000u);
    EXPECT_EQ(out[0], out[1]);
}

#ifdef DVIDOT_PREVIEW
// What a user sees: story.tex printed by dvidot and rendered to PNG by the
// preview tool, against the peer rendering.
TEST_F(RealTex, PreviewOfStoryMatchesPeer) {
    if (!proc::have("dvips") || !proc::have("gs"))
        GTEST_SKIP() << "dvips or gs not installed";
    auto dvi = typeset("knuthstory", "\\input story\n\\end\n");
    fs::path fonts = workdir / "fonts200";
    makefonts(dvi, fonts, {"-m1000"});
    auto r = dvidot(workdir / "preview",
                    {"-q", "-r", "-m1000", "-eTEXFONTS=" + fonts.string() + "/", dvi.string()});
    ASSERT_EQ(r.code, 0) << r.output;
    auto pv = proc::run({DVIDOT_PREVIEW, (workdir / "knuthstory.p18").string(), "-o",
                         (workdir / "shown").string()});
    ASSERT_EQ(pv.code, 0) << pv.output;
    fs::path pbm = workdir / "storypeer.pbm";
    auto peer = proc::run({"bash", (E2E / "peer_render.sh").string(), dvi.string(), fonts.string(),
                           pbm.string(), "-0.1in,-0.1in"},
                          workdir.string(), TEXENV);
    ASSERT_EQ(peer.code, 0) << peer.output;
    bitmap ours = readpng(workdir / "shown-1.png"), theirs = readpbm(workdir / "storypeer1.pbm");
    ASSERT_EQ(ours.size(), theirs.size());
    long nours, ntheirs;
    double a = matched(ours, theirs, nours), b = matched(theirs, ours, ntheirs);
    std::cout << "[ figure ] preview of story: " << 100 * a << "% and " << 100 * b << "% matched\n";
    EXPECT_GT(nours, 1000);
    EXPECT_GE(a, 0.99);
    EXPECT_GE(b, 0.99);
}
#endif

// No tool writes PXL files any more: the PK files made by Metafont are
// listed by pktype and their glyphs written in the published PXL layout, so
// that the PXL path prints real glyphs.
void pxlfrompk(const fs::path &fontdir) {
    for (auto &resdir : fs::directory_iterator(fontdir)) {
        int res = std::stoi(resdir.path().filename().string());
        int mag = -1;
        for (int i = 0; i < NMAGS; ++i)
            if (fontresolution(magnumber(i)) == res)
                mag = magnumber(i);
        ASSERT_GT(mag, 0) << res;
        for (auto &pk : fs::directory_iterator(resdir)) {
            if (pk.path().extension() != ".pk")
                continue;
            auto listing = proc::run({"pktype", pk.path().string()}, workdir.string(), TEXENV);
            ASSERT_EQ(listing.code, 0) << listing.output;
            auto font = testlib::parsepktype(listing.output);
            testlib::pxlwriter pxl;
            for (auto &c : font.chars) {
                testlib::pxlcharacter g;
                g.code = c.code;
                g.w = static_cast<uint16_t>(c.width);
                g.h = static_cast<uint16_t>(c.height);
                g.xoff = static_cast<int16_t>(c.hoff);
                g.yoff = static_cast<int16_t>(c.voff);
                g.tfm = c.tfm;
                g.rows = testlib::towords(c.bitmap);
                pxl.character(g);
            }
            testlib::pxltrailer t;
            t.checksum = font.checksum;
            t.magnification = static_cast<uint32_t>(mag);
            t.designsize = font.designsize;
            fs::path out = fontdir / std::to_string(mag) / (pk.path().stem().string() + ".pxl");
            fs::create_directories(out.parent_path());
            support::writefile(out, pxl.finish(t));
        }
    }
}

// The rasters of a -d2 trace without the positions: wp, hp, the offsets
// and the raster words of every character painted, in order.
std::vector<std::string> rasters(const std::string &trace) {
    std::vector<std::string> out;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("dispchar():", 0) == 0)
            continue; // the positions
        if (line.rfind("            (wp,hp)", 0) == 0)
            out.emplace_back();
        if (!out.empty() && line != "\r")
            out.back() += line;
    }
    return out;
}

// PK, GF and PXL files of the same glyphs. GF and PK give the same bytes.
// A PXL file gives the same rasters, but its escapements come from the TFM
// widths (times the pixels per DVI unit) where PK and GF carry Metafont's
// rounded ones (cmr10's "i" is 7.69 pixels wide by its TFM width at 200 dots
// per inch, 7 by Metafont's), so its characters may stand a dot or two
// apart, within the drift limit.
TEST_F(RealTex, PkGfAndPxlPrintTheSameGlyphs) {
    if (!proc::have("pktype"))
        GTEST_SKIP() << "pktype not installed";
    auto dvi = typeset("knuthstory", "\\input story\n\\end\n");
    fs::path fonts = workdir / "fonts-pxl";
    makefonts(dvi, fonts, {"-m1000"}, true);
    pxlfrompk(fonts);
    std::vector<uint8_t> out[3];
    std::vector<std::string> shapes[3];
    const char *lists[3] = {"-eFONTLIST=PK", "-eFONTLIST=GF", "-eFONTLIST=PXL"};
    const char *opened[3] = {".pk] mode [rb]--[OK]", ".gf] mode [rb]--[OK]",
                             ".pxl] mode [rb]--[OK]"};
    for (int i = 0; i < 3; ++i) {
        auto r =
            dvidot(workdir / "threeformats", {"-q", "-d24", "-m1000", lists[i],
                                              "-eTEXFONTS=" + fonts.string() + "/", dvi.string()});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(opened[i]), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("could not be opened"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("checksum"), std::string::npos) << r.output;
        out[i] = support::readfile(workdir / "knuthstory.p18");
        auto t =
            dvidot(workdir / "threeformats", {"-q", "-d2", "-m1000", lists[i],
                                              "-eTEXFONTS=" + fonts.string() + "/", dvi.string()});
        shapes[i] = rasters(t.output);
    }
    EXPECT_GT(out[0].size(), 1000u);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(shapes[0].size(), 150u);
    // (A GF box from Metafont is one column wider than the PK box, blank, so
    // the GF trace differs in wp while the printed bytes do not.)
    EXPECT_EQ(shapes[0], shapes[2]);
    support::writefile(workdir / "pxl.p18", out[2]);
    auto px = decode(workdir / "pxl.p18");
    ASSERT_EQ(px.size(), 1u);
    long n;
    support::writefile(workdir / "pk.p18", out[0]);
    double a = matched(frompage(px[0].bitmap), frompage(decode(workdir / "pk.p18")[0].bitmap), n);
    std::cout << "[ figure ] story from PXL: " << 100 * a
              << "% of its dots within one dot of the PK page\n";
    EXPECT_GE(a, 0.99);
}

// A document of three pages whose fonts TeX defines in the pages that first
// use them (bold on page 2, italic on page 3), printed from the last page:
// with -p too the fonts come from the postamble, and the pages are those of
// a run in file order, last first.
TEST_F(RealTex, ReversedPagesOfADocumentWithFontsDefinedInItsPages) {
    auto dvi = typeset("threefonts", "\\hsize=4in \\vsize=3in \\parindent=0pt\n"
                                     "A first page in roman.\\vfill\\eject\n"
                                     "{\\bf A second page in bold.}\\vfill\\eject\n"
                                     "{\\it A third page in italic,} and roman.\n\\end\n");
    if (proc::have("dvitype")) {
        // Each font is defined inside the page that first uses it.
        auto t = proc::run({"dvitype", dvi.string()}, workdir.string(), TEXENV);
        ASSERT_EQ(t.code, 0) << t.output;
        const std::pair<std::string, int> defs[] = {{"cmr10", 1}, {"cmbx10", 2}, {"cmti10", 3}};
        for (const auto &[font, page] : defs) {
            std::smatch m;
            ASSERT_TRUE(
                std::regex_search(t.output, m, std::regex("fntdef1 [0-9]+: " + font + "\\b")))
                << t.output;
            const size_t at = static_cast<size_t>(m.position(0));
            EXPECT_GT(at, t.output.find("beginning of page " + std::to_string(page) + " "));
            EXPECT_LT(at, t.output.find("beginning of page " + std::to_string(page + 1) + " "));
        }
    }
    fs::path fonts = workdir / "fonts-reversed";
    makefonts(dvi, fonts, {});
    const std::string texfonts = "-eTEXFONTS=" + fonts.string() + "/";
    std::vector<uint8_t> out[3];
    const std::vector<std::string> runs[3] = {{"-p"}, {"-b", "-p"}, {"-b"}};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args = {"-q", texfonts};
        args.insert(args.end(), runs[i].begin(), runs[i].end());
        args.push_back(dvi.string());
        auto r = dvidot(workdir / "reversed", args);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output, "") << testing::PrintToString(runs[i]);
        out[i] = support::readfile(workdir / "threefonts.p18");
    }
    EXPECT_EQ(out[1], out[2]);
    support::writefile(workdir / "forward.p18", out[0]);
    support::writefile(workdir / "backward.p18", out[1]);
    auto forward = decode(workdir / "forward.p18"), backward = decode(workdir / "backward.p18");
    ASSERT_EQ(forward.size(), 3u);
    ASSERT_EQ(backward.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GT(forward[i].bitmap.inkcount(), 500u) << i;
        EXPECT_TRUE(backward[i].bitmap == forward[2 - i].bitmap) << i;
    }
}

} // namespace
