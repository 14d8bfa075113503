// Pages with dvips's specials, drawn through Ghostscript: text outside any
// transform on the driver's own dots, transforms and colour reaching the
// glyphs, what draws nothing, pages out of order, a run without Ghostscript
// and hostile PostScript. Needs gs and kpsewhich (dvips's prologues).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "graphics/ghostscript.h"
#include "support/fonttest.h"
#include "support/harness.h"
#include "support/proc.h"
#include "testlib/dviwriter.h"
#include "testlib/pkwriter.h"

namespace fs = std::filesystem;
using namespace fonttest;
using testlib::dviwriter;

namespace {

bool havetools() { return proc::have("gs") && proc::have("kpsewhich"); }

#define NEED_GS()                                                                                  \
    if (!havetools())                                                                              \
    GTEST_SKIP() << "needs gs and kpsewhich"

// Font "tst": 'A' an asymmetric 12 x 20 block (a notch at its top right),
// 'B' a 10 x 10 square.
void install() {
    std::vector<std::string> a(20, std::string(12, '#'));
    for (int r = 0; r < 6; ++r)
        a[r] = std::string(8, '#') + "....";
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('A', a, 0, 19, tfm_px(14), 14));
    pk.character(testlib::pkchar('B', std::vector<std::string>(10, std::string(10, '#')), 0, 9,
                                 tfm_px(12), 12));
    support::writefile("fonts/174/tst.pk", pk.finish());
}

int32_t px(double p) { return static_cast<int32_t>(std::lround(p / conv())); }

// A page: text "ABAB" at (x, y) pixels from the origin, a rule, and the
// specials of body where it says.
template <class F> void pagewith(dviwriter &d, int n, F body) {
    d.bop(n);
    d.fnt(0);
    d.push();
    d.right(px(40));
    d.down(px(60));
    body(d);
    d.pop();
    d.push();
    d.right(px(300));
    d.down(px(400));
    for (char c : std::string("ABAB"))
        d.setchar(static_cast<uint8_t>(c));
    d.setrule(px(3), px(50));
    d.pop();
    d.eop();
}

template <class F> testlib::bytevector doc1(F body) {
    testlib::dvifont f;
    f.name = "tst";
    dviwriter d;
    d.fntdef(f);
    pagewith(d, 1, body);
    return d.finish();
}

// A page of its own: font tst current at (x, y) pixels from the origin, then body.
template <class F> testlib::bytevector docat(int x, int y, F body) {
    testlib::dvifont f;
    f.name = "tst";
    dviwriter d;
    d.fntdef(f);
    d.bop(1);
    d.fnt(0);
    d.right(px(x));
    d.down(px(y));
    body(d);
    d.eop();
    return d.finish();
}

printed designprint(const testlib::bytevector &file, std::vector<std::string> args = {}) {
    harness::envvar off("DVIDOT_GRAPHICS", "off");
    return print(file, args);
}

// No child of this process is left.
bool nochildren() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(Drawing, TextOutsideAnyTransformIsOnTheDesignDots) {
    NEED_GS();
    support::workdir dir;
    install();
    // The special draws nothing visible, so the whole page must be the
    // design's, at several resolutions and offsets.
    auto file = doc1([](dviwriter &d) { d.special("ps: newpath"); });
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"-m1000"}, {"-m-3"}, {"-x0.37in", "-y2cm"}}) {
        SCOPED_TRACE(args.empty() ? "" : args[0]);
        auto drawn = print(file, args);
        ASSERT_EQ(drawn.r.code, 0) << drawn.r.console;
        auto bytes = support::readfile("doc.p18");
        auto design = designprint(file, args);
        ASSERT_EQ(design.pages.size(), 1u);
        EXPECT_EQ(bytes, support::readfile("doc.p18"));
        // The same font warnings, less the special's.
        EXPECT_EQ(drawn.r.console + warning("special():  TeX \\special{ps: newpath} not "
                                            "implemented in this driver",
                                            "1"),
                  design.r.console);
    }
}

TEST(Drawing, AFigureLeavesTheTextWhereItWas) {
    NEED_GS();
    support::workdir dir;
    install();
    // A filled box of 1 inch at the special's point, 72 bp up and right.
    auto withfig = print(doc1([](dviwriter &d) {
        d.special("\" newpath 0 0 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto closepath fill");
    }));
    auto without = designprint(doc1([](dviwriter &) {}));
    ASSERT_EQ(withfig.pages.size(), 1u);
    ASSERT_EQ(without.pages.size(), 1u);
    const auto &a = withfig.page(), &b = without.page();
    // The box: from the point (220, 239) 174 dots right and up.
    EXPECT_TRUE(a.get(220 + 80, 239 - 80));
    EXPECT_FALSE(a.get(220 + 190, 239 - 80));
    int differ = 0;
    for (int y = 0; y < 2016; ++y)
        for (int x = 0; x < 1472; ++x) {
            const bool inbox = x >= 218 && x <= 396 && y >= 62 && y <= 241;
            if (!inbox && a.get(x, y) != b.get(x, y))
                ++differ;
        }
    EXPECT_EQ(differ, 0) << describedifference(b, a, 480, 560);
}

// A drawn special is read whole (the design cut every special at 500
// characters), up to its bound; header files come with their pre= and
// post= code before the first page that needs them.
TEST(Drawing, LongSpecialsAndHeaderFiles) {
    NEED_GS();
    support::workdir dir;
    install();
    support::writetext("box.pro", "/dvtestfill{fill}def\n");
    std::string padded = "\" newpath 0 0 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto "
                         "closepath" +
                         std::string(600, ' ') + " dvtestfill dvtestafter";
    auto p = print(doc1([&](dviwriter &d) {
        d.special("header={box.pro} pre={/dvtestbefore 1 def} post={/dvtestafter {} def}");
        d.special(padded);
    }));
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.r.console, "");
    EXPECT_TRUE(p.page().get(220 + 80, 239 - 80));
    // Beyond 4 MiB a special is not drawn, and said so.
    std::string huge = "ps: " + std::string(4u << 20, ' ');
    auto q = print(doc1([&](dviwriter &d) { d.special(huge); }));
    ASSERT_EQ(q.pages.size(), 1u);
    EXPECT_TRUE(has(q.r.console, "string of 4194308 characters longer than the limit of 4194304 "
                                 "for a drawn special -- not drawn."))
        << q.r.console.substr(0, 300);
}

TEST(Drawing, TransformsReachTheGlyphsInside) {
    NEED_GS();
    support::workdir dir;
    install();
    // The glyph A between graphicx's opening and closing code of a box.
    auto transformed = [](const char *transform) {
        return print(docat(500, 500, [&](dviwriter &d) {
            d.special(std::string("ps: gsave currentpoint currentpoint translate ") + transform +
                      " neg exch neg exch translate");
            d.setchar('A');
            d.special("ps: currentpoint grestore moveto");
        }));
    };
    // \rotatebox{90}: the 12 x 20 glyph becomes 20 x 12.
    auto p = transformed("-90 rotate");
    ASSERT_EQ(p.pages.size(), 1u) << p.r.console;
    auto box = p.page().inkbounds();
    EXPECT_EQ(box.width(), 20);
    EXPECT_EQ(box.height(), 12);
    // Scaled by 2: 24 x 40.
    auto q = transformed("2 2 scale");
    ASSERT_EQ(q.pages.size(), 1u) << q.r.console;
    EXPECT_NEAR(q.page().inkbounds().width(), 24, 1);
    EXPECT_NEAR(q.page().inkbounds().height(), 40, 1);
}

TEST(Drawing, ColourIsHalftonedAndBlackIsPlain) {
    NEED_GS();
    support::workdir dir;
    install();
    auto rulewith = [](const char *push) {
        return docat(100, 400, [&](dviwriter &d) {
            d.special(push);
            d.setrule(px(200), px(200));
            d.special("color pop");
            d.setrule(px(10), px(10));
        });
    };
    auto grey = print(rulewith("color push gray 0.5"));
    ASSERT_EQ(grey.pages.size(), 1u) << grey.r.console;
    size_t ink = grey.page().inkcount();
    EXPECT_GT(ink, 200u * 200u / 4);
    EXPECT_LT(ink, 200u * 200u * 3 / 4);
    // The rule after the pop is black again.
    auto full = designprint(rulewith("color push gray 0.5"));
    EXPECT_EQ(asciiart(grey.page(), 100 + 180 + 201, 400 + 179 - 9, 10, 10),
              asciiart(full.page(), 100 + 180 + 201, 400 + 179 - 9, 10, 10));
    for (const char *black : {"color push Black", "color push gray 0", "color push cmyk 0 0 0 1"}) {
        auto b = print(rulewith(black));
        EXPECT_EQ(b.r.console, "") << black;
        EXPECT_EQ(b.page(), full.page()) << black;
    }
}

// A fake gs that leaves a mark when it runs.
struct fakegs {
    fs::path bin;
    explicit fakegs(const char *script) {
        bin = fs::absolute("fakebin");
        fs::create_directories(bin);
        std::ofstream(bin / "gs") << script;
        fs::permissions(bin / "gs", fs::perms::owner_all);
    }
};

TEST(Drawing, WhatDrawsNothingGoesTheDesignsWayWithoutWarnings) {
    support::workdir dir;
    install();
    fakegs gs("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 1\n");
    harness::envvar path("PATH", gs.bin.string().c_str());
    auto file = doc1([](dviwriter &d) {
        d.special("ps:SDict begin [/Subtype /Link /Dest (page.1) /H /I /Border [0 0 1] /C [1 0 "
                  "0] H.B /ANN pdfmark end");
        d.special("ps:SDict begin H.S end");
        d.special("header=l3backend-dvips.pro");
        d.special("papersize=614.295pt,794.96999pt");
        d.special("landscape");
        d.special("color push Black");
        d.special("color pop");
        d.special("background White");
    });
    auto p = print(file);
    EXPECT_EQ(p.r.code, 0);
    EXPECT_EQ(p.r.console, "");
    auto bytes = support::readfile("doc.p18");
    print(doc1([](dviwriter &) {}));
    EXPECT_EQ(bytes, support::readfile("doc.p18"));
    EXPECT_FALSE(fs::exists(gs.bin / "ran"));
}

TEST(Drawing, WithoutGhostscriptOneWarningThenTheDesign) {
    support::workdir dir;
    install();
    fs::create_directories("emptybin");
    auto file = doc1([](dviwriter &d) {
        d.special("ps: 0 0 moveto");
        d.special("color push rgb 1 0 0");
        d.special("html:<a>");
    });
    auto design = designprint(file);
    auto designbytes = support::readfile("doc.p18");
    harness::envvar path("PATH", fs::absolute("emptybin").string().c_str());
    auto p = print(file);
    EXPECT_EQ(p.r.code, 0);
    EXPECT_EQ(p.r.console,
              warning("special():  figures need Ghostscript (gs), which is not on PATH -- "
                      "\\special commands are reported instead of drawn",
                      "1") +
                  design.r.console);
    EXPECT_EQ(support::readfile("doc.p18"), designbytes);
    EXPECT_EQ(count(p.r.console, "figures need Ghostscript"), 1u);
    // Specials that draw nothing give no such warning, only the design's.
    auto links = doc1([](dviwriter &d) {
        d.special("ps:SDict begin H.S end");
        d.special("color push Black");
    });
    auto quiet = print(links);
    EXPECT_FALSE(has(quiet.r.console, "figures need Ghostscript")) << quiet.r.console;
    EXPECT_EQ(quiet.r.console, designprint(links).r.console);
}

TEST(Drawing, PagesOutOfOrderStartWithTheirColourAndPrologue) {
    NEED_GS();
    support::workdir dir;
    install();
    testlib::dvifont f;
    f.name = "tst";
    dviwriter d;
    d.fntdef(f);
    // Page 1 defines a procedure and leaves the colour grey; page 2 uses
    // both, page 3 pops back to black.
    pagewith(d, 1, [](dviwriter &w) {
        w.special("!/dvtestbox{newpath 0 0 moveto 36 0 rlineto 0 36 rlineto -36 0 rlineto "
                  "closepath fill}def");
        w.special("color push gray 0.5");
    });
    pagewith(d, 2, [](dviwriter &w) { w.special("\" dvtestbox"); });
    pagewith(d, 3, [](dviwriter &w) { w.special("color pop"); });
    auto file = d.finish();
    auto all = print(file);
    ASSERT_EQ(all.pages.size(), 3u) << all.r.console;
    EXPECT_EQ(all.r.console, "");
    // The box of page 2 is there (grey).
    EXPECT_GT(all.pages[1].bitmap.inkcount(), all.pages[2].bitmap.inkcount() / 2 + 100);
    auto second = print(file, {"-o2"});
    ASSERT_EQ(second.pages.size(), 1u);
    EXPECT_EQ(second.pages[0].bitmap, all.pages[1].bitmap);
    auto back = print(file, {"-b"});
    ASSERT_EQ(back.pages.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.pages[2 - i].bitmap, all.pages[i].bitmap) << i;
    auto third = print(file, {"-o3"});
    ASSERT_EQ(third.pages.size(), 1u);
    EXPECT_EQ(third.pages[0].bitmap, all.pages[2].bitmap);
    EXPECT_EQ(third.r.console, "");
}

TEST(Drawing, HostileSpecialsAreRefusedOrCutOffAndTheRunGoesOn) {
    NEED_GS();
    support::workdir dir;
    install();
    support::writetext("box.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
                                  "0 0 10 10 rectfill\n");
    fs::create_directories("sub");
    support::writetext("sub/inner.tex", "x");
    const int saved = gslimits.seconds;
    gslimits.seconds = 3;
    struct {
        const char *what;
        const char *special;
        const char *warning;
    } cases[] = {
        {"loop", "ps: {} loop", "no page after 3 seconds"},
        {"error", "ps: 1 0 div", "PostScript error /undefinedresult in --div--"},
        {"allocation", "ps: 1000000000 array", "PostScript error /"},
        {"file read", "ps: (/etc/passwd) (r) file", "PostScript error /invalidfileaccess"},
        {"quit", "ps: quit", "Ghostscript ended"},
        {"backquote", "PSfile=\"`touch gotcha`\" llx=0 lly=0 urx=1 ury=1",
         "figure file [`touch gotcha`] not read: a command, which is never run"},
        {"absolute", "psfile=/etc/passwd", "figure file [/etc/passwd] not read: an absolute name"},
        {"outside", "psfile=sub/../../box.eps", "not read: a name with a .. part"},
        {"missing", "psfile=nowhere.eps", "figure file [nowhere.eps] not read: not found"},
        {"not a file", "psfile=sub", "figure file [sub] not read: not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testlib::dvifont f;
        f.name = "tst";
        dviwriter d;
        d.fntdef(f);
        pagewith(d, 1, [&](dviwriter &w) { w.special(c.special); });
        pagewith(d, 2, [](dviwriter &w) {
            w.special("PSfile=\"box.eps\" llx=0 lly=0 urx=10 ury=10 rwi=720");
        });
        auto p = print(d.finish());
        ASSERT_EQ(p.r.code, 0) << p.r.console;
        EXPECT_TRUE(has(p.r.console, c.warning)) << p.r.console;
        ASSERT_EQ(p.pages.size(), 2u);
        // Page 1 keeps its text; page 2 has its figure (a box of an inch).
        auto text = designprint(doc1([](dviwriter &) {}));
        EXPECT_EQ(asciiart(p.pages[0].bitmap, 470, 560, 80, 30),
                  asciiart(text.page(), 470, 560, 80, 30));
        EXPECT_TRUE(p.pages[1].bitmap.get(220 + 80, 239 - 80));
        EXPECT_TRUE(nochildren());
        EXPECT_TRUE(harness::scratchleft().empty());
        EXPECT_FALSE(fs::exists("gotcha"));
    }
    gslimits.seconds = saved;
}

// A run killed while Ghostscript works on a page takes it along.
TEST(Drawing, NoGhostscriptOutlivesASignal) {
    NEED_GS();
    support::workdir dir;
    install();
    support::writefile("loop.dvi", doc1([](dviwriter &d) { d.special("ps: {} loop"); }));
    const fs::path here = fs::current_path();
    // The processes whose working directory is this test's.
    auto inhere = [&] {
        std::vector<pid_t> found;
        const std::string self = std::to_string(getpid());
        for (const auto &e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || name == self)
                continue;
            std::error_code ec;
            if (fs::read_symlink(e.path() / "cwd", ec) == here && !ec)
                found.push_back(std::stoi(name));
        }
        return found;
    };
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        proc::child run({DVIDOT_BINARY, "-q", "-eTEXFONTS=fonts/", "loop.dvi"});
        ASSERT_GT(run.pid(), 0);
        // Until gs runs beside it.
        for (int i = 0; i < 200 && inhere().size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GE(inhere().size(), 2u);
        kill(run.pid(), sig);
        auto out = run.wait();
        EXPECT_EQ(out.signal, sig);
        for (int i = 0; i < 100 && !inhere().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(inhere().empty());
        for (const char *s : {"XXXXXXXX.TMA", "XXXXXXXX.TMB", "XXXXXXXX.TMC", "XXXXXXXX.TMD"})
            EXPECT_FALSE(fs::exists(s)) << s;
    }
}

} // namespace
