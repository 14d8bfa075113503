// End to end with what LaTeX documents draw: an EPS figure through graphicx,
// rotated and scaled boxes, TikZ, PSTricks, xcolor, \pagecolor and a beamer
// frame, typeset by latex and printed by dvidot at 200 dpi, compared with
// dvips and Ghostscript at 200 dpi from the same PK files; pages that draw
// nothing printed as the plain design prints them; and hostile PostScript.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "e2e/pages.h"
#include "support/files.h"
#include "support/proc.h"

namespace fs = std::filesystem;
using namespace pages;

namespace {

const fs::path E2E = fs::path(DVIDOT_SOURCE_DIR) / "tests" / "e2e";
const fs::path GRAPHICS = E2E / "graphics";
// kpathsea reads TEXFONTS as its own search path: never hand it to TeX.
const std::map<std::string, std::optional<std::string>> TEXENV = {{"TEXFONTS", std::nullopt}};
// The setting that prints exactly as the design does, with every special only reported.
const std::map<std::string, std::optional<std::string>> DESIGNWAY = {{"DVIDOT_GRAPHICS", "off"}};

fs::path workdir;
bool tools = false;

// A figure that draws only black on white: a frame, a grey disc, a line and a black box, in a
// bounding box of 2 x 1 inches.
const char *const FIGURE = R"(%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 144 72
%%EndComments
newpath 2 2 moveto 142 2 lineto 142 70 lineto 2 70 lineto closepath 2 setlinewidth stroke
newpath 36 36 24 0 360 arc 0.5 setgray fill 0 setgray
newpath 72 10 moveto 136 62 lineto 1 setlinewidth stroke
newpath 80 50 moveto 120 50 lineto 120 64 lineto 80 64 lineto closepath fill
showpage
)";

struct document {
    std::string name;  // the job name
    std::string file;  // the source in tests/e2e/graphics
    std::string setup; // TeX code before it is read
};

const std::vector<document> DOCUMENTS = {
    {"figure", "figure", ""},       {"figure-none", "figure", "\\def\\nofigure{}"},
    {"boxes", "boxes", ""},         {"tikz", "tikz", ""},
    {"pstricks", "pstricks", ""},   {"color", "color", ""},
    {"pagecolor", "pagecolor", ""}, {"beamer", "beamer", ""},
    {"hyperref", "hyperref", ""},   {"mixed", "mixed", ""},
};

fs::path dvifile(const std::string &name) { return workdir / (name + ".dvi"); }
const std::string texfonts() { return "-eTEXFONTS=" + (workdir / "fonts").string() + "/"; }

// dvidot at 200 dpi with its origin where dvips puts it, 200 dots from each edge (1.112in at
// 180 dots an inch, truncated), so that frames at the page's corner (beamer) stay on it.
proc::outcome print(const fs::path &dvi, std::vector<std::string> extra = {},
                    const std::map<std::string, std::optional<std::string>> &env = {}) {
    std::vector<std::string> argv = {DVIDOT_BINARY, "-m1000", "-x1.112in", "-y1.112in", texfonts()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(dvi.string());
    return proc::run(argv, dvi.parent_path().string(), env);
}

fs::path p18of(fs::path dvi) { return dvi.replace_extension(".p18"); }

// dvips -D 200 and Ghostscript at 200 dpi in the driver's frame, from the same PK files.
std::vector<fs::path> peerpages(const std::string &name) {
    const fs::path out = workdir / "peer" / (name + ".pbm");
    auto r = proc::run({"bash", (E2E / "peer_render.sh").string(), dvifile(name).string(),
                        (workdir / "fonts").string(), out.string()},
                       workdir.string(), TEXENV);
    EXPECT_EQ(r.code, 0) << r.output;
    std::vector<fs::path> pages;
    for (int i = 1; fs::exists(workdir / "peer" / (name + std::to_string(i) + ".pbm")); ++i)
        pages.push_back(workdir / "peer" / (name + std::to_string(i) + ".pbm"));
    return pages;
}

double tol1(const bitmap &a, const bitmap &b, long &na, long &nb) {
    return std::min(matched(a, b, na), matched(b, a, nb));
}

class Graphics : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tools = proc::have("latex") && proc::have("dvips") && proc::have("gs") &&
                proc::have("mf") && proc::have("gftopk");
        if (!tools)
            return;
        workdir = suitedir("dvidot-graphics");
        support::writetext(workdir / "figure.eps", FIGURE);
        for (const document &d : DOCUMENTS) {
            const std::string input = "\\input{" + (GRAPHICS / (d.file + ".tex")).string() + "}";
            auto r = proc::run(
                {"latex", "-interaction=nonstopmode", "-jobname=" + d.name, d.setup + input},
                workdir.string(), TEXENV);
            ASSERT_EQ(r.code, 0) << d.name << "\n" << r.output;
        }
        std::vector<std::string> mk = {DVIDOT_MKFONTS, "-m", "1000", "-d",
                                       (workdir / "fonts").string()};
        for (const document &d : DOCUMENTS)
            mk.push_back(dvifile(d.name).string());
        auto m = proc::run(mk, workdir.string(), TEXENV);
        ASSERT_EQ(m.code, 0) << m.output;
    }
    static void TearDownTestSuite() { removesuitedir(workdir); }
    void SetUp() override {
        if (!tools)
            GTEST_SKIP() << "latex, dvips, gs, mf or gftopk not installed";
    }
};

// Every page of every document agrees with dvips and Ghostscript within one
// dot on at least 97% of the black dots of either picture: the figures are
// drawn, the transforms reach the glyphs inside them, colours are halftoned.
TEST_F(Graphics, EveryPageMatchesDvipsAndGhostscript) {
    for (const document &d : DOCUMENTS) {
        SCOPED_TRACE(d.name);
        auto r = print(dvifile(d.name));
        ASSERT_EQ(r.code, 0) << r.output;
        for (const char *warning : {"could not be opened", "Substituting", "nearest"})
            EXPECT_EQ(r.output.find(warning), std::string::npos) << r.output;
        const auto ours = decode(p18of(dvifile(d.name)));
        const auto theirs = peerpages(d.name);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            long na, nb;
            const double t = tol1(frompage(ours[i].bitmap), readpbm(theirs[i]), na, nb);
            std::cout << "[ figure ] " << d.name << " page " << i + 1 << ": tol1 " << t
                      << " (dvidot " << na << " dots, peer " << nb << ")\n";
            EXPECT_GT(na, 500) << "page " << i + 1;
            EXPECT_GE(t, 0.97) << "page " << i + 1;
        }
    }
}

// The bytes of page i of a printer stream.
std::vector<uint8_t> pagebytes(const std::vector<uint8_t> &stream, const p18::decodedpage &p) {
    return {stream.begin() + static_cast<long>(p.stats.offset),
            stream.begin() + static_cast<long>(p.stats.offset + p.stats.bytes)};
}

// A document whose specials draw nothing (hyperref's code and marks on every page, colour that
// stays black) prints byte for byte as the design prints it; in a document that draws on one
// page, the other pages do.
TEST_F(Graphics, PagesThatDrawNothingPrintAsTheDesignDoes) {
    for (const std::string name : {"hyperref", "mixed"}) {
        SCOPED_TRACE(name);
        const fs::path dvi = dvifile(name), design = workdir / "design" / (name + ".dvi");
        fs::create_directories(design.parent_path());
        fs::copy_file(dvi, design, fs::copy_options::overwrite_existing);
        fs::copy_file(workdir / "figure.eps", design.parent_path() / "figure.eps",
                      fs::copy_options::overwrite_existing);
        auto a = print(dvi), b = print(design, {}, DESIGNWAY);
        ASSERT_EQ(a.code, 0) << a.output;
        ASSERT_EQ(b.code, 0) << b.output;
        const auto ours = support::readfile(p18of(dvi)), plain = support::readfile(p18of(design));
        if (name == "hyperref") {
            EXPECT_FALSE(fs::exists(workdir / "hyperref.err")) << a.output;
            EXPECT_TRUE(ours == plain);
            continue;
        }
        const auto pa = p18::decode(std::span<const uint8_t>(ours.data(), ours.size()));
        const auto pb = p18::decode(std::span<const uint8_t>(plain.data(), plain.size()));
        ASSERT_EQ(pa.size(), 3u);
        ASSERT_EQ(pb.size(), 3u);
        EXPECT_TRUE(pagebytes(ours, pa[0]) == pagebytes(plain, pb[0]));
        EXPECT_TRUE(pagebytes(ours, pa[2]) == pagebytes(plain, pb[2]));
        // The figure is drawn on the middle page, and only there.
        EXPECT_GT(pa[1].bitmap.inkcount(), pb[1].bitmap.inkcount() + 5000);
    }
}

// On a page with figures, the text outside them is on exactly the dots it is
// on when the figures are taken out and only their space kept: every dot of
// that page is black, and what the figures add lies within their boxes.
TEST_F(Graphics, TextAroundFiguresStaysOnItsDots) {
    auto a = print(dvifile("figure")), b = print(dvifile("figure-none"));
    ASSERT_EQ(a.code, 0) << a.output;
    ASSERT_EQ(b.code, 0) << b.output;
    const auto with = decode(p18of(dvifile("figure"))),
               without = decode(p18of(dvifile("figure-none")));
    ASSERT_EQ(with.size(), 1u);
    ASSERT_EQ(without.size(), 1u);
    const p18::pagebitmap &f = with[0].bitmap, &n = without[0].bitmap;
    // The rows that hold text and no figure: a row with a dot that only the figures page has
    // belongs to a figure, as do the rows within a few dots of it (a stroke's antialiasing, none
    // here, or a glyph beside a figure in the same line).
    std::vector<bool> figurerow(H, false);
    long lost = 0, added = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            lost += n.get(x, y) && !f.get(x, y);
            if (f.get(x, y) && !n.get(x, y)) {
                ++added;
                figurerow[y] = true;
            }
        }
    EXPECT_EQ(lost, 0);
    EXPECT_GT(added, 20000); // four figures are drawn
    // Rows of text without a figure beside them are identical, and there are such rows above,
    // between and below the figures.
    long textrows = 0;
    for (int y = 0; y < H; ++y) {
        if (figurerow[y])
            continue;
        bool ink = false;
        for (int x = 0; x < W && !ink; ++x)
            ink = n.get(x, y);
        textrows += ink;
    }
    EXPECT_GT(textrows, 60);
}

// Every process whose environment holds the token: a Ghostscript that a run left behind has it.
std::vector<int> processeswith(const std::string &token) {
    std::vector<int> found;
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream f(e.path() / "environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (env.find(token) != std::string::npos)
            found.push_back(std::stoi(pid));
    }
    return found;
}

// Hostile PostScript in a special: the run warns, goes on and ends cleanly; the page prints
// with its text, the next page is drawn, no Ghostscript is left running and no temporary file
// is left behind, and nothing outside what may be read is read, nothing is run.
TEST_F(Graphics, HostilePostScriptIsContained) {
    const fs::path dir = workdir / "hostile", outside = workdir / "outside";
    fs::create_directories(dir);
    fs::create_directories(outside);
    // A figure that would blacken most of the page, where no special may read it.
    support::writetext(outside / "big.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 400\n"
                                            "0 0 400 400 rectfill\n");
    struct hostile {
        std::string name, special;
    };
    const std::vector<hostile> cases = {
        {"loop", "ps: {} loop"},
        {"error", "ps: 1 0 div nosuchoperator"},
        {"alloc", "ps: /l 0 def { /l [ l 1000000 array ] def } loop"}, // 16 MB a turn, kept
        {"backquote", "PSfile=\"`touch pwned`\" llx=0 lly=0 urx=72 ury=72 rwi=720"},
        {"outside",
         "PSfile=" + (outside / "big.eps").string() + " llx=0 lly=0 urx=400 ury=400 rwi=4000"},
        {"dotdot", "PSfile=../outside/big.eps llx=0 lly=0 urx=400 ury=400 rwi=4000"},
        {"readfile", "ps: (" + (outside / "big.eps").string() + ") run"},
    };
    // Page 2 draws a black square of 100 x 100 dots at the current point.
    const std::string square = "ps: 0 100 rlineto 100 0 rlineto 0 -100 rlineto closepath fill";
    std::mt19937_64 rng(std::random_device{}());
    for (const hostile &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tex = "\\nopagenumbers Before the special \\special{" + c.special +
                                "} and after it.\\vfill\\eject A second page "
                                "\\special{" +
                                square + "}\\bye\n";
        support::writetext(dir / (c.name + ".tex"), tex);
        auto t =
            proc::run({"tex", "-interaction=nonstopmode", c.name + ".tex"}, dir.string(), TEXENV);
        ASSERT_EQ(t.code, 0) << t.output;
        const fs::path dvi = dir / (c.name + ".dvi");
        auto mk = proc::run(
            {DVIDOT_MKFONTS, "-m", "1000", "-d", (workdir / "fonts").string(), dvi.string()},
            dir.string(), TEXENV);
        ASSERT_EQ(mk.code, 0) << mk.output;
        const std::vector<std::string> before = support::entries(dir);
        const fs::path tmp = workdir / ("tmp-" + c.name);
        fs::create_directories(tmp);
        const std::string token = "DVIDOT_HOSTILE_" + std::to_string(rng());
        auto r = print(dvi, {}, {{"TMPDIR", tmp.string()}, {token, "1"}});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(processeswith(token).empty()) << "a process of the run is left";
        EXPECT_TRUE(support::entries(tmp).empty()) << "a temporary file is left";
        EXPECT_FALSE(fs::exists(dir / "pwned"));
        std::vector<std::string> after = support::entries(dir), expected = before;
        expected.push_back(c.name + ".err");
        expected.push_back(c.name + ".p18");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected) << "only the output and the log are new";
        // The warning is in the log, with the page's counters.
        const std::string log = fs::exists(dir / (c.name + ".err"))
                                    ? support::readtext(dir / (c.name + ".err"))
                                    : std::string();
        EXPECT_NE(log.find("Current TeX page counters: [1]"), std::string::npos) << log;
        const size_t start = log.find_first_not_of(" \r\n");
        std::cout << "[ warning ] " << c.name << ": "
                  << (start == std::string::npos ? ""
                                                 : log.substr(start, log.find('\n', start) - start))
                  << "\n";

        // The same document as the design prints it, for the glyphs.
        const fs::path plain = dir / "design" / (c.name + ".dvi");
        fs::create_directories(plain.parent_path());
        fs::copy_file(dvi, plain, fs::copy_options::overwrite_existing);
        auto p = print(plain, {}, DESIGNWAY);
        ASSERT_EQ(p.code, 0) << p.output;
        const auto ours = decode(p18of(dvi)), design = decode(p18of(plain));
        ASSERT_EQ(ours.size(), 2u);
        ASSERT_EQ(design.size(), 2u);
        long na, nb;
        const bitmap first = frompage(ours[0].bitmap), firstdesign = frompage(design[0].bitmap);
        EXPECT_GE(matched(firstdesign, first, nb), 0.99) << "the text of the page is printed";
        // Nothing was drawn from outside what may be read.
        EXPECT_LT(ours[0].bitmap.inkcount(), design[0].bitmap.inkcount() + 1000);
        (void)na;
        // The run went on: the square on the second page is drawn.
        EXPECT_GE(ours[1].bitmap.inkcount(), design[1].bitmap.inkcount() + 9000);
    }
}

} // namespace
