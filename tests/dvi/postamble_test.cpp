// The postamble, the page table and the per-file run around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "dvi/dvi.h"
#include "preview/p18decode.h"
#include "support/fonttest.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"
#include "testlib/pkwriter.h"

namespace fs = std::filesystem;
using testlib::dviwriter;

namespace {

// A file of n empty pages numbered 1..n.
testlib::bytevector pages(int n, testlib::dvipostpost pp = {}) {
    dviwriter d;
    for (int i = 1; i <= n; ++i) {
        d.bop(i);
        d.eop();
    }
    d.post();
    d.postpost(pp);
    return d.finish();
}

std::string fatal(const std::string &msg, const std::string &counters = "0") {
    return "\r\ndvidot: FATAL--" + msg + "\r\nCurrent TeX page counters: [" + counters +
           "]\r\n\r\n";
}

// What a quiet run printed after its fatal message's own console copy
// (the log replay repeats it).
bool endswithfatal(const harness::result &r, const std::string &msg) {
    return r.code == 1 && r.console.find("dvidot: FATAL--" + msg + "\r\n") != std::string::npos;
}

TEST(Postamble, ConsoleLinesOfANormalRun) {
    support::workdir dir;
    support::writefile("paper.dvi", pages(2));
    auto r = harness::run({"paper"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, "[ZuD82 ADU Rivividevu Version 2.10 [experimental]]\r\n"
                         "[Panasonic KX-P1124 180-dpi matrix printer]\r\n"
                         "[Input from DVI file paper.dvi]\r\n"
                         "[Output on file paper.p18]\r\n"
                         "[2 pages]\r\n"
                         "[868 magnification]\r\n"
                         "[1{1}] [2{2}]  [OK]\r\n");
    EXPECT_TRUE(fs::exists("paper.p18"));
    EXPECT_FALSE(fs::exists("paper.err"));
    for (const char *n : {"XXXXXXXX.TMA", "XXXXXXXX.TMB", "XXXXXXXX.TMC", "XXXXXXXX.TMD"})
        EXPECT_FALSE(fs::exists(n)) << n;
}

TEST(Postamble, FillBytesAtTheEnd) {
    support::workdir dir;
    for (int fill : {4, 5, 7, 30}) {
        testlib::dvipostpost pp;
        pp.fill = fill;
        support::writefile("f.dvi", pages(1, pp));
        EXPECT_EQ(harness::run({"-q", "f.dvi"}).code, 0) << fill;
    }
    auto bytes = pages(1);
    bytes[bytes.size() - 5] = 7; // the identifier replaced
    support::writefile("f.dvi", bytes);
    EXPECT_TRUE(endswithfatal(harness::run({"-q", "f.dvi"}), "findpost():  Bad end of DVI file"));
    support::writefile("f.dvi", {247, 2, 223, 223});
    EXPECT_TRUE(endswithfatal(harness::run({"-q", "f.dvi"}), "findpost():  Bad end of DVI file"));
    bytes = testlib::bytevector(100, 223);
    bytes[0] = 247;
    bytes[1] = 2;
    support::writefile("f.dvi", bytes); // nothing but fill: the walk ends at the preamble's id
    EXPECT_TRUE(endswithfatal(harness::run({"-q", "f.dvi"}),
                              "readpost():  POST missing at head of postamble"));
}

// The fill is walked back a window of the file at a time: the count of
// read calls stays small however long it is, and the walk is right where it
// crosses from one window into the next (16 KB).
TEST(Postamble, LongFillIsReadBackInBlocks) {
    support::workdir dir;
    for (int fill : {16386, 16387, 16388, 40000, 200000}) {
        testlib::dvipostpost pp;
        pp.fill = fill;
        support::writefile("f.dvi", pages(2, pp));
        const long before = support::readcalls();
        auto r = harness::run({"-q", "f.dvi"});
        const long calls = support::readcalls() - before;
        EXPECT_EQ(r.code, 0) << fill << "\n" << r.console;
        if (before >= 0) {
            EXPECT_LT(calls, 100) << fill;
        }
        EXPECT_FALSE(support::readfile("f.p18").empty()) << fill;
    }
    // Nothing but fill after the preamble, over several windows.
    testlib::bytevector bytes(40000, 223);
    bytes[0] = 247;
    bytes[1] = 2;
    support::writefile("f.dvi", bytes);
    EXPECT_TRUE(endswithfatal(harness::run({"-q", "f.dvi"}),
                              "readpost():  POST missing at head of postamble"));
    // The identifier replaced, at the first byte of the first window read
    // (which ends five bytes before the end) and just before it.
    for (int fill : {16387, 16388}) {
        testlib::dvipostpost pp;
        pp.fill = fill;
        bytes = pages(1, pp);
        bytes[bytes.size() - fill - 1] = 7;
        support::writefile("f.dvi", bytes);
        EXPECT_TRUE(
            endswithfatal(harness::run({"-q", "f.dvi"}), "findpost():  Bad end of DVI file"))
            << fill;
    }
}

TEST(Postamble, BrokenPostambles) {
    support::workdir dir;
    struct {
        const char *what;
        testlib::bytevector file;
        const char *msg;
    } cases[] = {
        {"q points off the post",
         [] {
             dviwriter d;
             d.bop(1);
             d.eop();
             d.post();
             testlib::dvipostpost pp;
             pp.q = 3;
             d.postpost(pp);
             return d.finish();
         }(),
         "readpost():  POST missing at head of postamble"},
        {"q beyond the end",
         [] {
             dviwriter d;
             d.bop(1);
             d.eop();
             testlib::dvipostpost pp;
             pp.q = 0x7FFFFFF0;
             d.postpost(pp);
             return d.finish();
         }(),
         "readpost():  POST missing at head of postamble"},
        {"stack depth 100",
         [] {
             dviwriter d;
             d.bop(1);
             d.eop();
             testlib::dvipost p;
             p.maxstack = 100;
             d.post(p);
             return d.finish();
         }(),
         "readpost():  Stack size is too small"},
        {"nop among the font definitions",
         [] {
             dviwriter d;
             d.bop(1);
             d.eop();
             testlib::dvipost p;
             p.fonts = std::vector<testlib::dvifont>{};
             d.post(p);
             d.nop();
             return d.finish();
         }(),
         "getfntdf():  POST_POST missing after fontdefs"},
        {"back pointer to no bop",
         [] {
             dviwriter d;
             d.bop(1);
             d.eop();
             testlib::dvipost p;
             p.p = 5;
             d.post(p);
             return d.finish();
         }(),
         "getpgtab():  Invalid BOP (beginning-of-page) back chain"},
        {"back chain that loops",
         [] {
             dviwriter d;
             d.bop(1);
             d.eop();
             d.bop({2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, static_cast<int32_t>(d.offset()));
             d.eop();
             return d.finish();
         }(),
         "getpgtab():  Invalid BOP (beginning-of-page) back chain"},
    };
    for (auto &c : cases) {
        support::writefile("b.dvi", c.file);
        EXPECT_TRUE(endswithfatal(harness::run({"-q", "b.dvi"}), c.msg)) << c.what;
        EXPECT_FALSE(fs::exists("XXXXXXXX.TMA")) << c.what;
    }
}

TEST(Postamble, StackDepth99IsAccepted) {
    support::workdir dir;
    dviwriter d;
    d.bop(1);
    d.eop();
    testlib::dvipost p;
    p.maxstack = 99;
    d.post(p);
    support::writefile("s.dvi", d.finish());
    EXPECT_EQ(harness::run({"-q", "s.dvi"}).code, 0);
}

// The table grows with the document: 1600 pages print whole, with no
// warning. Past MAXPAGE pages the warning comes and the table keeps the
// pages nearest the end: page 1 of the table is page 2 of the file.
TEST(Postamble, PageTableGrowsToMaxpage) {
    support::workdir dir;
    const std::string full = "getpgtab():  Page table full...rebuild driver with larger MAXPAGE";
    support::writefile("p1600.dvi", pages(1600));
    auto r = harness::run({"-q", "p1600.dvi"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console.find(full), std::string::npos);
    const auto bytes = support::readfile("p1600.p18");
    p18::decoder decoder([](const p18::decodedpage &) {});
    decoder.feed(std::span<const uint8_t>(bytes.data(), bytes.size()));
    decoder.finish();
    EXPECT_EQ(decoder.pages(), 1600);
    r = harness::run({"-l", "-o1599:1600", "p1600.dvi"});
    EXPECT_NE(r.console.find("[1599{1599}] [1600{1600}]  [OK]"), std::string::npos) << r.console;

    support::writefile("past.dvi", pages(MAXPAGE + 1));
    r = harness::run({"-l", "-o1", "-o-1", "past.dvi"});
    EXPECT_NE(r.console.find(full), std::string::npos);
    EXPECT_NE(r.console.find("[1{2}] [1048576{1048577}]  [OK]"), std::string::npos) << r.console;
}

TEST(PerFile, NamesFromTheArgument) {
    support::workdir dir;
    fs::create_directories("d");
    support::writefile("paper.dvi", pages(1));
    support::writefile("d/paper.out", pages(1));
    support::writefile("d/dot.", pages(1));
    auto r = harness::run({"paper", "d/paper.out", "d/dot."});
    EXPECT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find("[Input from DVI file paper.dvi]\r\n[Output on file paper.p18]"),
              std::string::npos);
    EXPECT_NE(r.console.find("[Input from DVI file d/paper.out]\r\n[Output on file d/paper.p18]"),
              std::string::npos);
    EXPECT_NE(r.console.find("[Input from DVI file d/dot.]\r\n[Output on file d/dot.p18]"),
              std::string::npos);
    EXPECT_TRUE(fs::exists("d/paper.p18"));
}

TEST(PerFile, OutputFallsBackToTheCurrentDirectory) {
    support::workdir dir;
    fs::create_directories("d/paper.p18"); // a directory stands where the output would go
    support::writefile("d/paper.dvi", pages(1));
    dviwriter d;
    d.bop(1);
    d.special("x"); // a warning, so that the log file is made
    d.eop();
    support::writefile("d/paper.dvi", d.finish());
    auto r = harness::run({"d/paper.dvi"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.console.find("[Output on file paper.p18]"), std::string::npos);
    EXPECT_NE(r.console.find("[Log file [paper.err] created]"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file("paper.p18"));
    EXPECT_TRUE(fs::is_regular_file("paper.err"));
}

TEST(PerFile, ADviFileNamedLikeItsOutputIsNotOverwritten) {
    support::workdir dir;
    support::writefile("paper.p18", pages(1));
    auto r = harness::run({"-q", "paper.p18"});
    EXPECT_TRUE(
        endswithfatal(r, "dviinit(): dvidot: output [paper.p18] would overwrite the DVI file"));
    EXPECT_EQ(support::readfile("paper.p18"), pages(1));
    support::writefile("notes.err", pages(1));
    r = harness::run({"-q", "notes.err"});
    EXPECT_TRUE(
        endswithfatal(r, "dviinit(): dvidot: log file [notes.err] would overwrite the DVI file"));
    EXPECT_EQ(support::readfile("notes.err"), pages(1));
    EXPECT_FALSE(fs::exists("notes.p18")); // refused before the output was opened
}

TEST(PerFile, OpenAndPreambleErrors) {
    support::workdir dir;
    auto r = harness::run({"-q", "missing"});
    EXPECT_EQ(r.console, fatal("dviinit(): dvidot: can't open [missing.dvi]"));
    fs::create_directories("sub.dvi");
    EXPECT_TRUE(
        endswithfatal(harness::run({"-q", "sub.dvi"}), "dviinit(): dvidot: can't open [sub.dvi]"));
    support::writefile("notdvi.dvi", {'%', '!', 'P', 'S'});
    EXPECT_TRUE(
        endswithfatal(harness::run({"-q", "notdvi.dvi"}),
                      "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"));
    testlib::dvipre pre;
    pre.id = 3;
    dviwriter d(pre);
    support::writefile("three.dvi", d.finish());
    EXPECT_TRUE(endswithfatal(harness::run({"-q", "three.dvi"}),
                              "dviinit(): DVI format = 3, can only process DVI format 2 files."));
    support::writefile("empty.dvi", {});
    EXPECT_TRUE(
        endswithfatal(harness::run({"-q", "empty.dvi"}),
                      "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"));
}

// A file that is not a DVI file, named in place of the DVI file, ends the
// run with the message it always had, and the output of an earlier run
// stays as it was.
TEST(PerFile, ANonDviFileLeavesTheOldOutputAlone) {
    support::workdir dir;
    support::writefile("paper.dvi", pages(2));
    ASSERT_EQ(harness::run({"-q", "paper.dvi"}).code, 0);
    const auto good = support::readfile("paper.p18");
    ASSERT_FALSE(good.empty());
    const testlib::bytevector dvi = pages(2);
    testlib::bytevector noid = dvi;
    noid[1] = 3;
    testlib::bytevector nopost = dvi;
    nopost[nopost.size() - 5] = 0; // the identifier before the fill bytes
    const std::pair<testlib::bytevector, const char *> cases[] = {
        {testlib::bytevector{'%', 'P', 'D', 'F', '-', '1', '.', '5', '\n'},
         "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"},
        {testlib::bytevector{},
         "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"},
        {noid, "dviinit(): DVI format = 3, can only process DVI format 2 files."},
        {testlib::bytevector(dvi.begin(), dvi.begin() + static_cast<long>(dvi.size() / 2)),
         "findpost():  Bad end of DVI file"},
        {nopost, "findpost():  Bad end of DVI file"},
    };
    for (const auto &[bytes, message] : cases) {
        SCOPED_TRACE(message);
        support::writefile("paper.pdf", bytes);
        const auto r = harness::run({"paper.pdf"});
        EXPECT_TRUE(endswithfatal(r, message)) << r.console;
        // Every message as before: the output is named, though left alone.
        EXPECT_NE(r.console.find("[Output on file paper.p18]"), std::string::npos) << r.console;
        EXPECT_EQ(support::readfile("paper.p18"), good);
    }
}

// A second print writes over the old output in place: the same bytes as a
// first print, over a longer old file and over a shorter one.
TEST(PerFile, AReprintIsTheFirstPrintsBytes) {
    support::workdir dir;
    testlib::dviwriter d;
    for (int p = 1; p <= 3; ++p) {
        d.bop(p);
        d.down(65536 * 72 * 3);
        d.putrule(65536 * 20, 65536 * 72 * p);
        d.eop();
    }
    support::writefile("doc.dvi", d.finish());
    ASSERT_EQ(harness::run({"-q", "doc.dvi"}).code, 0);
    const auto first = support::readfile("doc.p18");
    for (size_t oldsize : {first.size() * 3, first.size() / 3, size_t{0}}) {
        support::writefile("doc.p18", std::vector<uint8_t>(oldsize, 0x55));
        ASSERT_EQ(harness::run({"-q", "doc.dvi"}).code, 0);
        EXPECT_TRUE(support::readfile("doc.p18") == first) << "over an old file of " << oldsize;
    }
}

// The pages printed, in order, as the console shows them.
std::string printed(const std::vector<std::string> &args) {
    auto r = harness::run(args);
    std::string s;
    for (size_t i = 0; (i = r.console.find('[', i)) != std::string::npos; ++i) {
        size_t j = r.console.find('{', i);
        size_t k = r.console.find(']', i);
        if (j != std::string::npos && j < k && r.console[i + 1] >= '0' && r.console[i + 1] <= '9')
            s += r.console.substr(i + 1, j - i - 1) + " ";
    }
    return s;
}

TEST(PerFile, PageSelection) {
    support::workdir dir;
    support::writefile("ten.dvi", pages(10));
    support::writefile("five.dvi", pages(5));
    struct {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{"ten.dvi"}, "1 2 3 4 5 6 7 8 9 10 "},
        {{"-o-3:-1", "ten.dvi"}, "8 9 10 "},
        {{"-o-3:-1", "-b", "ten.dvi"}, "10 9 8 "},
        {{"-o2:4", "-o3:6", "ten.dvi"}, "2 3 4 5 6 "},
        {{"-o1:9:2", "ten.dvi"}, "1 3 5 7 9 "},
        {{"-o9:1", "-o10", "ten.dvi"}, "1 2 3 4 5 6 7 8 9 10 "},
        {{"-o5", "ten.dvi"}, "5 "},
        {{"-o9", "five.dvi"}, ""},
        // -o-1 is resolved against the first file and kept for the second.
        {{"-o-1", "five.dvi", "ten.dvi"}, "5 5 "},
        {{"ten.dvi", "-o3"}, "3 "},
    };
    for (auto &c : cases)
        EXPECT_EQ(printed(c.args), c.want) << testing::PrintToString(c.args);
    auto r = harness::run({"-o9", "five.dvi"});
    EXPECT_NE(r.console.find(
                  "[Output on file five.p18]\r\n[5 pages]\r\n[868 magnification]\r\n [OK]\r\n"),
              std::string::npos);
    EXPECT_EQ(fs::file_size("five.p18"), 0u);
}

// Pages visited from the last would meet a font before the page that
// defines it, so with -b the fonts come from the postamble, with -p or not:
// the pages are those of a run in file order, last first.
TEST(PerFile, ReversedPagesTakeTheirFontsFromThePostamble) {
    support::workdir dir;
    const std::vector<std::vector<std::string>> glyphs = {
        {"#.#", ".#.", "#.#"}, {"###", "#.#", "###"}, {"..#", ".##", "###"}};
    dviwriter d;
    for (uint32_t k = 0; k < 3; ++k) {
        testlib::pkwriter pk;
        pk.character(testlib::pkchar('A', glyphs[k], 0, 2, fonttest::tfm_px(4), 4));
        testlib::dvifont f;
        f.k = k;
        f.name = "f" + std::to_string(k);
        support::writefile("fonts/174/" + f.name + ".pk", pk.finish());
        // Page k + 1 defines font k, as TeX does where a font is first used;
        // the last page uses the first page's font too.
        d.bop(static_cast<int32_t>(k + 1));
        d.fntdef(f);
        d.fnt(k);
        d.setchar('A');
        if (k == 2) {
            d.fnt(0);
            d.setchar('A');
        }
        d.eop();
    }
    const testlib::bytevector file = d.finish();
    auto forward = fonttest::print(file, {"-p"});
    ASSERT_EQ(forward.r.code, 0) << forward.r.console;
    ASSERT_EQ(forward.pages.size(), 3u);
    for (const auto &args : {std::vector<std::string>{"-b", "-p"}, {"-p", "-b"}, {"-b"}}) {
        auto back = fonttest::print(file, args);
        ASSERT_EQ(back.r.code, 0) << back.r.console;
        EXPECT_EQ(back.r.console, "");
        ASSERT_EQ(back.pages.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(back.pages[i].bitmap == forward.pages[2 - i].bitmap) << i;
    }
    EXPECT_EQ(forward.pages[2].bitmap.inkcount(), 6u + 5u);
}

} // namespace
