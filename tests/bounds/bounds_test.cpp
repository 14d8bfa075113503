// Hostile input against every bound: names and values far past any buffer,
// huge numbers in switches, damaged rasters, directories and back chains,
// and positions far off the page. Each case checks the message and the exit
// code; the sanitizer build checks every memory access on the way.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <unistd.h>

#include "driver/diag.h"
#include "driver/entry.h"
#include "driver/settings.h"
#include "fonts/magtable.h"
#include "fonts/records.h"
#include "support/fonttest.h"
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"
#include "testlib/pxlwriter.h"

using namespace fonttest;
using testlib::bytevector;
using testlib::dviwriter;

namespace fs = std::filesystem;

namespace {

// Far past every fixed buffer of the records and settings (63, 256, 510 and
// 1024 bytes).
constexpr size_t HUGELEN = 100000;
constexpr int32_t INCH = 4736287; // sp

const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};
const std::vector<std::string> GLYPH_B = {"####.", "#...#", "####.", "#...#", "####."};

const std::string BANNER = "[ZuD82 ADU Rivividevu Version 2.10 [experimental]]\r\n"
                           "[Panasonic KX-P1124 180-dpi matrix printer]\r\n";

std::string usage(const std::string &prog = "dvidot", const std::string &help = "man dvidot") {
    return BANNER + "Usage: " + prog +
           " {-a} {-b} {-c#} {-d#} {-eENVNAME=value} {-ffontsubfile} {-l} {-m#} "
           "{-o#:#:#} {-o#:#} {-o#} {-p} {-x#{units}} {-y#{units}} dvifile(s)\r\n"
           "For documentation on this program, try the operating command(s):\r\n" +
           help + "\r\n\r\n";
}

std::string fatal(const std::string &msg, const std::string &prog = "dvidot") {
    return "\r\n" + prog + ": FATAL--" + msg + "\r\nCurrent TeX page counters: [0]\r\n\r\n";
}

// What the message buffer keeps of a formatted message.
std::string bounded(const std::string &msg) { return msg.substr(0, MSGBUFSIZE - 1); }

std::string notfound(const std::string &name, const std::string &counters = "0") {
    return warning("Font file [" + name +
                       " [mag 868]] could not be opened; 0 font files are open\n"
                       "Proceeding with zero size characters for this font",
                   counters);
}

using testlib::cat;

bytevector pkfont(const std::vector<std::string> &g, uint32_t checksum = 0) {
    testlib::pkpre pre;
    pre.checksum = checksum;
    testlib::pkwriter pk(pre);
    pk.character(testlib::pkchar('A', g, 0, 4, tfm_px(7), 7));
    return pk.finish();
}

// ---------------------------------------------------------------------------
// Long text: the invocation name, environment values, switch arguments, file
// names and font names, each far longer than any fixed buffer for it.

TEST(LongText, InvocationNameAndHelpTextAreShownWhole) {
    support::workdir dir;
    harness::envvar help("DVIHELP", nullptr);
    const std::string prog(HUGELEN, 'p');
    auto r = harness::runas(prog, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, usage(prog));
    // The name stands whole in front of the message; inside the message it
    // is cut with the message buffer.
    r = harness::runas(prog, {"-q", "missing"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, fatal(bounded("dviinit(): " + prog + ": can't open [missing.dvi]"), prog));

    const std::string text(HUGELEN, 'h');
    {
        harness::envvar longhelp("DVIHELP", text.c_str());
        r = harness::run({});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.console, usage("dvidot", text));
    }
    r = harness::run({"-eDVIHELP=" + text, "-z"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, usage("dvidot", text) + fatal("option():  -z is not a legal switch"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LongText, FontSettingsFromTheEnvironmentAndSwitches) {
    // Font f is fonts/174/f.pk (A, with a checksum that differs from the
    // DVI file's) and fonts/868/f.pxl (B); font s exists nowhere, and the
    // substitution files name g, which is fonts/174/g.pk (B).
    const std::string longdir = std::string(HUGELEN, 'd') + "/";
    // Under PATH_MAX, so that the files open, but far past every buffer.
    std::string dots;
    for (int i = 0; i < 1900; ++i)
        dots += "./";
    const std::string checksums =
        "] has checksum = 10#3735928559 [16#deadbeef] [8#33653337357] different from DVI "
        "checksum = 10#0000000123 [16#0000007b] [8#00000000173].  TeX preloaded .fmt file is "
        "probably out-of-date with respect to new fonts.";
    const std::string subst =
        warning("Substituting font file [s [mag 868]] by [fonts/174/g.pk [mag 868]]");
    struct {
        const char *what;
        std::vector<std::pair<const char *, std::string>> env; // besides the defaults below
        std::vector<std::string> args;
        const char *font;
        std::string subfile, subtext; // a substitution file to write
        int code;
        std::string console;
        const std::vector<std::string> *glyph; // painted at the first reference point
    } cases[] = {
        {"TEXFONTS", {{"TEXFONTS", longdir}}, {}, "f", "", "", 0, notfound("f"), nullptr},
        {"-eTEXFONTS", {}, {"-eTEXFONTS=" + longdir}, "f", "", "", 0, notfound("f"), nullptr},
        {"TEXFONTS long enough to cut the checksum warning",
         {{"TEXFONTS", dots + "fonts/"}},
         {},
         "f",
         "",
         "",
         0,
         warning(bounded("readpk():  font [" + dots + "fonts/174/f.pk" + checksums)),
         &GLYPH_A},
        {"FONTLIST naming no format",
         {{"FONTLIST", std::string(HUGELEN, 'x')}},
         {},
         "f",
         "",
         "",
         1,
         fatal("dvifile():  FONTLIST does not define at least one of GF, PK, or PXL fonts"),
         nullptr},
        {"FONTLIST naming PXL at its end",
         {{"FONTLIST", std::string(HUGELEN, 'x') + "pxl"}},
         {},
         "f",
         "",
         "",
         0,
         "",
         &GLYPH_B},
        {"-eFONTLIST naming PXL at its end",
         {},
         {"-eFONTLIST=" + std::string(HUGELEN, '-') + "PXL"},
         "f",
         "",
         "",
         0,
         "",
         &GLYPH_B},
        {"TEXINPUTS", {{"TEXINPUTS", longdir}}, {}, "s", "", "", 0, notfound("s"), nullptr},
        {"-eTEXINPUTS", {}, {"-eTEXINPUTS=" + longdir}, "s", "", "", 0, notfound("s"), nullptr},
        // The file that -f names cannot open; the one in the current directory does.
        {"-f",
         {},
         {"-f" + std::string(HUGELEN, 'n')},
         "s",
         "texfonts.sub",
         "s -> g\n",
         0,
         subst,
         &GLYPH_B},
        {"-f with a path long enough to cut the bad line warning",
         {},
         {"-f" + dots + "doc.sub"},
         "s",
         "doc.sub",
         "s 868 -> g\ns -> g\n",
         0,
         warning(bounded("fontsub():  Bad font substitution at line 1 in file [" + dots +
                         "doc.sub]: [s 868 -> g]")) +
             subst,
         &GLYPH_B},
    };
    for (auto &c : cases) {
        support::workdir dir;
        harness::envvar fonts("TEXFONTS", "fonts/");
        harness::envvar inputs("TEXINPUTS", "inputs/");
        harness::envvar list("FONTLIST", nullptr);
        std::vector<std::unique_ptr<harness::envvar>> env;
        for (auto &[name, value] : c.env)
            env.push_back(std::make_unique<harness::envvar>(name, value.c_str()));
        support::writefile("fonts/174/f.pk", pkfont(GLYPH_A, 0xDEADBEEFu));
        testlib::pxlwriter pxl;
        pxl.character(testlib::pxlglyph('A', GLYPH_B, 0, 4, tfm_px(7)));
        support::writefile("fonts/868/f.pxl", pxl.finish());
        support::writefile("fonts/174/g.pk", pkfont(GLYPH_B));
        if (!c.subfile.empty())
            support::writetext(c.subfile, c.subtext);
        support::writefile("doc.dvi", doc(c.font, {'A'}, 123));
        std::vector<std::string> args = {"-q", "-l"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("doc.dvi");
        auto r = harness::run(args);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.console, c.console) << c.what;
        if (r.code != 0)
            continue;
        auto bytes = support::readfile("doc.p18");
        auto pages = p18::decode(std::span<const uint8_t>(bytes.data(), bytes.size()));
        ASSERT_EQ(pages.size(), 1u) << c.what;
        if (c.glyph) {
            EXPECT_EQ(glyph(pages[0].bitmap, 0, 4, 5, 5), art(*c.glyph)) << c.what;
        }
        EXPECT_EQ(pages[0].bitmap.inkcount(), c.glyph ? inkof(*c.glyph) : 0u) << c.what;
    }
}

TEST(LongText, BadSwitchesReportWithinTheMessageBuffer) {
    support::workdir dir;
    harness::envvar help("DVIHELP", nullptr);
    const std::string x(HUGELEN, 'x');
    const std::string expectedunit = "];\nexpected one of bp, cc, cm, dd, in, mm, pc, pt or sp\n";
    struct {
        std::string sw;
        bool withusage;
        std::string message;
    } cases[] = {
        {"-k" + x, true, "option():  -k" + x + " is not a legal switch"},
        {"-e" + x, true, "option():  Bad switch [-e" + x + "]--expected -eENVNAME=value"},
        {"-e" + x + "=v", true,
         "option():  Bad switch [-e" + x +
             "]--expected one of: DVIHELP FONTLIST TEXFONTS TEXINPUTS"},
        {"-o" + x, true, "option():  -o" + x + " is not a legal page number switch"},
        {"-o1" + x, true, "option():  -o1" + x + " is not a legal page number switch"},
        {"-x1" + x, false, "inch():  Unrecognized dimension string [1" + x + expectedunit},
        {"-y" + std::string(HUGELEN, '9') + "furlongs", false,
         "inch():  Unrecognized dimension string [" + std::string(HUGELEN, '9') + "furlongs" +
             expectedunit},
    };
    for (auto &c : cases) {
        auto r = harness::run({"-q", c.sw});
        EXPECT_EQ(r.code, 1) << c.message.substr(0, 40);
        // Whole, or cut where the message buffer ends: never more.
        const std::string head = c.withusage ? usage() : "";
        EXPECT_TRUE(r.console == head + fatal(c.message) ||
                    r.console == head + fatal(bounded(c.message)))
            << c.message.substr(0, 40) << "\n"
            << r.console.substr(0, 300);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LongText, NumbersWithManyDigits) {
    // Accumulated modulo 2^32 or as doubles: each switch is applied and the
    // run goes on, whatever the number comes to.
    support::workdir dir;
    const std::string nines(HUGELEN, '9');
    support::writefile("doc.dvi", [] {
        dviwriter d;
        d.bop(1);
        d.down(INCH);
        d.putrule(INCH, INCH);
        d.eop();
        return d.finish();
    }());
    const std::vector<std::string> switches[] = {
        {"-c" + nines},
        {"-c-" + nines},
        {"-d" + nines, "-d-" + nines},
        {"-o" + nines},
        {"-o1:" + nines + ":" + nines},
        {"-o-" + nines + ":-" + nines + ":-" + nines},
        {"-x" + nines + "in", "-y-" + nines + "." + nines + "sp"},
        {"-x." + nines + "cm", "-y+" + nines + "pc"},
    };
    for (auto &sws : switches) {
        std::vector<std::string> args = {"-q", "-l"};
        args.insert(args.end(), sws.begin(), sws.end());
        args.push_back("doc.dvi");
        auto r = harness::run(args);
        EXPECT_EQ(r.code, 0) << sws[0].substr(0, 4);
        EXPECT_GE(settings.ncopies, 1);
        EXPECT_LE(settings.ncopies, 256);
        EXPECT_LE(settings.tracebits, 255);
        EXPECT_TRUE(fs::exists("doc.p18"));
        // -d switches may have turned traces on; nothing else may be reported.
        if (settings.tracebits == 0) {
            EXPECT_EQ(r.console, "") << sws[0].substr(0, 4);
        }
    }
}

TEST(LongText, DviFileNames) {
    support::workdir dir;
    const std::string longname(5000, 'n');
    auto r = harness::run({"-q", longname});
    EXPECT_EQ(r.console, fatal(bounded("dviinit(): dvidot: can't open [" + longname + ".dvi]")));
    EXPECT_TRUE(fs::is_empty(dir.path()));

    dviwriter d;
    d.bop(1);
    d.special("x"); // a warning, so that the log file is made
    d.eop();
    const bytevector file = d.finish();
    // A path under PATH_MAX: every name formed from it is kept whole.
    std::string dots;
    for (int i = 0; i < 2000; ++i)
        dots += "./";
    support::writefile("doc.dvi", file);
    r = harness::run({"-q", dots + "doc.dvi"});
    EXPECT_EQ(r.code, 0) << r.console.substr(0, 300);
    EXPECT_EQ(r.console, "[Log file [" + dots +
                             "doc.err] created]\r\n"
                             "\r\nspecial():  TeX \\special{x} not implemented in this driver\r\n"
                             "Current TeX page counters: [1]\r\n");
    EXPECT_GT(fs::file_size("doc.p18"), 0u);

    // The longest stem whose output name still fits a directory entry ...
    const std::string stem251(251, 's');
    support::writefile(stem251 + ".dvi", file);
    r = harness::run({"-q", "-l", stem251});
    EXPECT_EQ(r.code, 0);
    EXPECT_GT(fs::file_size(stem251 + ".p18"), 0u);
    // ... and one more: the DVI file opens, its output cannot.
    const std::string stem252(252, 's');
    support::writefile(stem252 + ".d", file);
    r = harness::run({"-q", "-l", stem252 + ".d"});
    EXPECT_EQ(r.console, fatal("dviinit(): dvidot: can't open [" + stem252 + ".p18]"));
}

TEST(LongText, FontNamesAndAreasInDefinitions) {
    // Font 1 has the long name; font 2, defined after it, is read in step
    // and sets its A at the first reference point. With an area the name
    // is area and name together, looked for under the resolution alone.
    struct {
        const char *what;
        std::string area, name;
        const char *file; // the file that holds font 1, or null
    } cases[] = {
        {"name of 255 bytes", "", std::string(255, 'n'), nullptr},
        {"area of 1 byte and name of 255", "a", std::string(255, 'n'), nullptr},
        {"area and name of 255 bytes each", std::string(255, 'a'), std::string(255, 'n'), nullptr},
        {"name of 251 bytes, found", "", std::string(251, 'n'), "fonts/174/"},
        {"area of 200 bytes, found",
         [] {
             std::string a;
             for (int i = 0; i < 100; ++i)
                 a += "a/";
             return a;
         }(),
         "f1", "174/"},
        {"a NUL ends the name", "", std::string("f1\0junk", 7), "fonts/174/"},
    };
    for (auto &c : cases) {
        support::workdir dir;
        support::writefile("fonts/174/f2.pk", pkfont(GLYPH_A));
        std::string stored = c.area + c.name;
        stored = stored.substr(0, stored.find('\0'));
        if (c.file)
            support::writefile(std::string(c.file) + stored + ".pk", pkfont(GLYPH_B));
        testlib::dvifont f1, f2;
        f1.k = 1;
        f1.area = c.area;
        f1.name = c.name;
        f2.k = 2;
        f2.name = "f2";
        dviwriter d;
        d.bop(1);
        d.fntdef(f1);
        d.fntdef(f2);
        d.fnt(1);
        d.setchar('A');
        d.fnt(2);
        d.setchar('A');
        d.eop();
        const bytevector file = d.finish(); // the postamble repeats both definitions
        // From the postamble, skipping the definitions in the page; then from
        // the page alone.
        for (const char *counters : {"0", "1"}) {
            auto p = print(file, counters[0] == '1' ? std::vector<std::string>{"-p", "-d128"}
                                                    : std::vector<std::string>{"-d128"});
            ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console.substr(0, 400);
            const int dx = c.file ? 7 : 0;
            const std::string traces = "setchar('A'<65>) (hh,vv) = (180,180) font name <" + stored +
                                       ">\r\n" + "setchar('A'<65>) (hh,vv) = (" +
                                       std::to_string(180 + dx) + ",180) font name <f2>\r\n";
            EXPECT_EQ(p.r.console, (c.file ? "" : notfound(stored, counters)) + traces)
                << c.what << " " << counters;
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5, dx), art(GLYPH_A)) << c.what;
            if (c.file) {
                EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_B)) << c.what;
            }
            EXPECT_EQ(p.page().inkcount(), inkof(GLYPH_A) + (c.file ? inkof(GLYPH_B) : 0))
                << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Numbers beyond the 16-bit and 32-bit fields of the switches.

TEST(HugeNumbers, Magnification) {
    support::workdir dir;
    const std::string nines(HUGELEN, '9');
    struct {
        std::string sw;
        int usermag;
        std::optional<int64_t> requested; // the number the first warning names; unset: any
        bool warns;
    } cases[] = {
        {"-m1e300", 1042, {}, false}, // read as the integer 1: one magstep
        {"-m1.0e300", 6450, 2147483647, true},
        {"-m1e400.", 6450, 2147483647, true},
        {"-m-1e300.", 6450, -2147483648LL, true},
        {"-minf.", 6450, 2147483647, true},
        {"-mnan.", 167, 0, true},
        {"-m-inf", 868, {}, false},
        {"-mnan", 868, {}, false},
        {"-m-0.0", 868, {}, false},
        {"-m0.00001", 868, {}, false},
        {"-m15.5", 167, 16, true}, // one half step past the steps: a number
        {"-m-15.5", 6450, -15, true},
        {"-m99999999999", 6450, {}, true},
        {"-m-99999999999", 6450, {}, true},
        {"-m" + nines + ".5", 6450, 2147483647, true},
        {"-m" + nines, 723, {}, false}, // 2^32 - 1, that is -1: one step down
    };
    // The families around the smallest and the largest legal values.
    auto family = [](int legal) {
        return legal == 167 ? "..167..183..201.." : legal == 6450 ? "..5888..6450..6450.." : "";
    };
    for (auto &c : cases) {
        auto r = harness::run({"-q", c.sw});
        const std::string what = c.sw.substr(0, 20);
        EXPECT_EQ(r.code, 0) << what;
        nearmag(static_cast<uint32_t>(settings.usermag));
        EXPECT_EQ(magnumber(magindex), settings.usermag) << what << ": not a legal value";
        EXPECT_EQ(settings.usermag, c.usermag) << what;
        if (!c.warns) {
            EXPECT_EQ(r.console, "") << what;
            continue;
        }
        const std::string reset = "\r\n  Magnification reset to nearest legal value " +
                                  std::to_string(c.usermag) + " in family " + family(c.usermag) +
                                  "\r\n";
        if (c.requested) {
            EXPECT_EQ(r.console, "\r\noption():  Requested magnification " +
                                     std::to_string(*c.requested) + " not available.\r\n" + reset)
                << what;
        } else {
            EXPECT_EQ(r.console.rfind("\r\noption():  Requested magnification ", 0), 0u) << what;
            ASSERT_GE(r.console.size(), reset.size()) << what;
            EXPECT_EQ(r.console.substr(r.console.size() - reset.size()), reset) << what;
        }
    }
}

TEST(HugeNumbers, PageRangesBeyondThirtyTwoBits) {
    // Each number is taken as 32 bits, wide enough for every page the page
    // table holds.
    support::workdir dir;
    dviwriter d;
    for (int pg = 1; pg <= 3; ++pg) {
        d.bop(pg);
        d.eop();
    }
    support::writefile("three.dvi", d.finish());
    struct {
        std::vector<std::string> args;
        std::string pages;
    } cases[] = {
        {{"-o65537"}, ""},
        {{"-o4294967298"}, "2 "},
        {{"-o1:3:4294967296"}, "1 2 3 "}, // step 0 is step 1
        {{"-o1:3:-2147483648"}, "1 "},    // whose absolute value is out of 32 bits
        {{"-o-2147483648:2"}, "1 2 "},    // from the end, far before the first page
        {{"-o2:2147483648"}, "1 2 "},     // -2^31 in 32 bits: from the end, before the first page
        {{"-o2:99999"}, "2 3 "},
        {{"-o-4294967295"}, "1 "}, // 1 in 32 bits
    };
    for (auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-l");
        args.push_back("three.dvi");
        auto r = harness::run(args);
        EXPECT_EQ(r.code, 0) << c.args[0];
        // The pages printed, as the progress lines name them: "[3{3}]".
        std::string got;
        const std::regex printed("\\[([0-9]+)\\{");
        for (std::sregex_iterator m(r.console.begin(), r.console.end(), printed), end; m != end;
             ++m)
            got += (*m)[1].str() + " ";
        EXPECT_EQ(got, c.pages) << c.args[0] << "\n" << r.console;
    }
}

// ---------------------------------------------------------------------------
// Damaged rasters and directories.

TEST(DamagedRasters, PkRepeatCountsAndTruncation) {
    const std::string morebits = "charpk():  Bad PK font file--more bits than required";
    const std::string endsinside = "charpk():  PK font file ends inside a character raster";
    const std::vector<std::string> three(3, "#..#");
    struct {
        const char *what;
        int h;
        std::vector<uint8_t> nyb;
        std::optional<bytevector>
            raster; // raw bytes in place of the nybbles; the file ends after post
        std::vector<std::string> rows;      // empty: any rows
        std::optional<std::string> warning; // unset: any
    } cases[] = {
        {"a repeat count of 30000 over three rows",
         3,
         cat({{14}, testlib::pkpackednumber(30000, 8), {1, 2, 1}}),
         {},
         three,
         morebits},
        // 40000 is -25536 in the 16-bit arithmetic of packed numbers.
        {"a repeat count that wraps to a negative number",
         3,
         cat({{14}, testlib::pkpackednumber(40000, 8), {1, 2, 1}}),
         {},
         three,
         morebits},
        {"a run of 65535, that is -1: no pixels",
         1,
         cat({testlib::pkpackednumber(65535, 8), {4}}),
         {},
         {"...."},
         ""},
        {"a thousand nybbles of 15 before the runs",
         2,
         cat({std::vector<uint8_t>(1000, 15), {1, 2, 1}}),
         {},
         {"#..#", "#..#"},
         ""},
        {"ten thousand repeat counts of repeat counts",
         2,
         cat({std::vector<uint8_t>(10000, 14), {1, 2, 1, 4}}),
         {},
         {},
         {}},
        // Zero nybbles, then post (0xF5) as the first digit, then the end.
        {"a long packed number cut by the end",
         3,
         {},
         bytevector{0x00, 0x00},
         {"....", "....", "...."},
         endsinside},
        // A repeat count whose number begins in post and ends with the file.
        {"a repeat count cut by the end",
         3,
         {},
         bytevector{0xE0},
         {"....", "....", "...."},
         endsinside},
    };
    for (auto &c : cases) {
        support::workdir dir;
        testlib::pkwriter pk;
        testlib::pkcharacter a = testlib::pknybbleschar('A', 4, c.h, 8, true, c.nyb, tfm_px(6));
        if (c.raster) {
            a.nybbles.reset();
            a.raster = c.raster;
        }
        pk.character(a);
        support::writefile("fonts/174/rep.pk", pk.finish(!c.raster));
        auto p = print(doc("rep", {'A'}));
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        if (c.warning) {
            EXPECT_EQ(p.r.console, c.warning->empty() ? "" : warning(*c.warning, "1")) << c.what;
        }
        // Nothing outside the character's box.
        const std::string box = glyph(p.page(), 0, c.h - 1, 4, c.h);
        EXPECT_EQ(p.page().inkcount(), static_cast<size_t>(std::count(box.begin(), box.end(), '#')))
            << c.what;
        if (!c.rows.empty()) {
            EXPECT_EQ(box, art(c.rows)) << c.what;
        }
    }
}

// A character of hand-written commands in a box given as the boc's 4-byte
// fields.
testlib::gfcharacter hand(std::array<int32_t, 4> box, bytevector commands) {
    testlib::gfcharacter c;
    c.code = 'A';
    c.box = box;
    c.boc = testlib::gfboc::boc;
    c.commands = std::move(commands);
    c.tfm = tfm_px(6);
    c.dx = 6 << 16;
    return c;
}

TEST(DamagedRasters, GfBoxFieldsAreCutToSixteenBits) {
    const std::string toolarge = "chargf():  GF font file character box too large for me";
    const bytevector four = cat({testlib::gfpaint(0), testlib::gfpaint(4)});
    struct {
        const char *what;
        std::array<int32_t, 4> box;
        std::vector<std::string> rows; // empty: nothing painted
        std::string warning;
    } cases[] = {
        {"max_m of 65536 + 3 is 3", {0, 0x10003, 0, 1}, {"####", "...."}, ""},
        {"max_m of 65536 + 1501 is 1501", {0, 0x10000 + 1501, 0, 1}, {}, toolarge},
        {"min_m of -65536 - 501 is -501", {-0x10000 - 501, 0, 0, 1}, {}, toolarge},
        {"max_n of 65536 + 1501 is 1501", {0, 3, 0, 0x10000 + 1501}, {}, toolarge},
        {"min_n of 32768 is -32768", {0, 3, 32768, 1}, {}, toolarge},
        {"max_m of 40000 is -25536: no columns", {0, 40000, 0, 1}, {}, ""},
    };
    for (auto &c : cases) {
        support::workdir dir;
        testlib::gfwriter gf;
        gf.character(hand(c.box, four));
        support::writefile("fonts/174/box.gf", gf.finish());
        auto p = print(doc("box", {'A'}));
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, c.warning.empty() ? "" : warning(c.warning)) << c.what;
        if (c.rows.empty())
            EXPECT_EQ(p.page().inkcount(), 0u) << c.what;
        else
            EXPECT_EQ(glyph(p.page(), 0, 1, 4, 2), art(c.rows)) << c.what;
    }
}

TEST(DamagedRasters, HugeLengthsInFontFiles) {
    // Lengths of specials and packets are skipped by seeking, so the file
    // ends at once; painting lengths are cut to 16 bits and to the box.
    const bytevector xxx4 = {0xFF, 0xFF, 0xFF, 0xFF};
    struct {
        const char *what;
        const char *path;
        std::function<bytevector()> font;
        const char *fatal;             // null: the run goes on
        std::vector<std::string> rows; // the glyph of A otherwise
    } cases[] = {
        {"a PK special of 2^32 - 1 bytes",
         "fonts/174/big.pk",
         [&] {
             testlib::pkwriter pk;
             pk.raw(cat({{PK_XXX4}, xxx4}));
             pk.character(testlib::pkchar('A', GLYPH_A, 0, 4, tfm_px(7), 7));
             return pk.finish();
         },
         "skpkspec():  Bad PK font file [fonts/174/big.pk]",
         {}},
        {"a PK packet of 2^32 - 1 bytes",
         "fonts/174/big.pk",
         [] {
             testlib::pkwriter pk;
             auto a = testlib::pkchar('A', GLYPH_A, 0, 4, tfm_px(7), 7);
             a.form = testlib::pkform::longform;
             a.packetlength = 0xFFFFFFFFu;
             pk.character(a);
             return pk.finish();
         },
         "skpkspec():  Bad PK font file [fonts/174/big.pk]",
         {}},
        {"a GF special of 2^32 - 1 bytes inside a character",
         "fonts/174/big.gf",
         [&] {
             testlib::gfwriter gf;
             gf.character(hand({0, 3, 0, 1}, cat({{testlib::gf::xxx1 + 3}, xxx4})));
             return gf.finish();
         },
         "skgfspec():  Bad GF font file [fonts/174/big.gf]",
         {}},
        {"a GF paint3 of 2^24 - 1 columns",
         "fonts/174/big.gf",
         [] {
             testlib::gfwriter gf;
             gf.character(hand({0, 3, 0, 1}, cat({testlib::gfpaint(0),
                                                  {66, 0xFF, 0xFF, 0xFF},
                                                  testlib::gfskip(0),
                                                  testlib::gfpaint(1)})));
             return gf.finish();
         },
         nullptr,
         {"####", "...."}},
        {"a GF skip3 of 2^24 - 1 rows",
         "fonts/174/big.gf",
         [] {
             testlib::gfwriter gf;
             gf.character(hand({0, 3, 0, 1}, cat({testlib::gfpaint(0),
                                                  testlib::gfpaint(4),
                                                  {73, 0xFF, 0xFF, 0xFF},
                                                  testlib::gfpaint(0),
                                                  testlib::gfpaint(4)})));
             return gf.finish();
         },
         nullptr,
         {"####", "...."}},
    };
    for (auto &c : cases) {
        support::workdir dir;
        support::writefile(c.path, c.font());
        auto p = print(doc("big", {'A'}));
        if (c.fatal) {
            EXPECT_TRUE(hasfatal(p.r, c.fatal)) << c.what << "\n" << p.r.console;
            EXPECT_FALSE(fs::exists("XXXXXXXX.TMA")) << c.what;
            continue;
        }
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, "") << c.what;
        EXPECT_EQ(glyph(p.page(), 0, 1, 4, 2), art(c.rows)) << c.what;
        EXPECT_EQ(p.page().inkcount(), inkof(c.rows)) << c.what;
    }
}

// A font file is passed over whole (the PK directory) or, with -a, read
// whole into memory: one larger than 256 MiB is refused at its open, before
// either. The files are sparse: a font and zeros, or for the larger ones its
// first packet cut short and zeros, over which the PK directory would pass.
TEST(DamagedRasters, FontFilesLargerThan256MiBAreRefused) {
    const std::string refused =
        "openfont():  Font file [fonts/174/big.pk] is larger than 256 MiB, too large for a font "
        "file";
    struct {
        long size;
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {MAXFONTFILE, {}, true},
        {MAXFONTFILE + 1, {}, false},
        {MAXFONTFILE + 1, {"-a"}, false},
    };
    for (auto &c : cases) {
        support::workdir dir;
        bytevector font = pkfont(GLYPH_A);
        if (!c.ok)
            font.resize(30);
        support::writefile("fonts/174/big.pk", font);
        ASSERT_EQ(truncate("fonts/174/big.pk", c.size), 0);
        const long before = support::readcalls();
        auto p = print(doc("big", {'A'}), c.args);
        // Neither the 256 MiB read through the window nor one read of the
        // whole file: a few reads of the font's own bytes.
        if (before >= 0) {
            EXPECT_LT(support::readcalls() - before, 100) << c.size;
        }
        if (c.ok) {
            ASSERT_EQ(p.r.code, 0) << p.r.console;
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A));
        } else {
            EXPECT_TRUE(hasfatal(p.r, refused)) << c.size << "\n" << p.r.console;
            EXPECT_FALSE(fs::exists("XXXXXXXX.TMA"));
        }
    }
}

// A back chain that loops through a character's body stops at the first boc
// it meets again. Were it bounded only by its number of steps, each step
// would read the body again: a font of 1 MB whose character ends in a boc of
// another code pointing back at its own boc would cost 4 GB of reading per
// definition, and this file defines it 64 times.
TEST(DamagedRasters, GfBackChainThroughABodyEndsAtTheFirstRevisit) {
    support::workdir dir;
    testlib::gfwriter gf;
    testlib::bytesink back;
    const size_t start = gf.offset();
    back.u8(testlib::gf::boc);
    back.be(4, 'B');
    back.sbe(4, static_cast<int32_t>(start));
    for (int i = 0; i < 4; ++i)
        back.sbe(4, 0);
    bytevector body(1 << 20, 0); // paint_0: colour switches only
    body.insert(body.end(), back.bytes().begin(), back.bytes().end());
    gf.character(hand({0, 0, 0, 0}, body));
    support::writefile("fonts/174/loop.gf", gf.finish());
    dviwriter d;
    for (uint32_t k = 0; k < 64; ++k) {
        testlib::dvifont f;
        f.k = k;
        f.name = "loop";
        d.fntdef(f);
    }
    d.bop(1);
    d.eop();
    auto p = print(d.finish());
    EXPECT_EQ(p.r.code, 0);
    EXPECT_EQ(count(p.r.console, "\r\nchargf():"), 64u) << p.r.console.substr(0, 400);
}

TEST(DamagedRasters, PxlDirectoryAndRasterPointers) {
    struct {
        const char *what;
        std::function<bytevector()> font;
        std::vector<uint32_t> codes;
        std::string warning; // on the page, or empty
        bool painted;        // GLYPH_A at the first reference point
    } cases[] = {
        {"a directory pointer past the end of the file",
         [] {
             testlib::pxlwriter pxl;
             pxl.character(testlib::pxlglyph('A', GLYPH_A, 0, 4, tfm_px(7)));
             testlib::pxltrailer t;
             t.dirpointer = 0x100000;
             return pxl.finish(t);
         },
         {'A'},
         "",
         false},
        {"a directory pointer of 2^32 - 1",
         [] {
             testlib::pxlwriter pxl;
             pxl.character(testlib::pxlglyph('A', GLYPH_A, 0, 4, tfm_px(7)));
             testlib::pxltrailer t;
             t.dirpointer = 0xFFFFFFFFu;
             return pxl.finish(t);
         },
         {'A'},
         "",
         false},
        // Begun 64 entries late, the directory has room for 64 before the
        // trailer: A's entry is read as code 1's, and codes 64 and 65 stay
        // empty. Read from the trailer, code 64 would be 3 x 3 pixels of A's
        // raster (the checksum and design size words).
        {"a directory that runs into the trailer",
         [] {
             testlib::pxlwriter pxl;
             pxl.character(testlib::pxlglyph('A', GLYPH_A, 0, 4, tfm_px(7)));
             testlib::pxltrailer t;
             t.checksum = 0x00030003u;
             t.magnification = 0;
             t.designsize = 1;
             t.dirpointer = static_cast<uint32_t>(pxl.offset() / 4 + 64 * 4);
             return pxl.finish(t);
         },
         {'A', 64, 1, 'A'},
         "",
         true},
        {"a raster pointer past the end of the file",
         [] {
             testlib::pxlwriter pxl;
             auto g = testlib::pxlglyph('A', GLYPH_A, 0, 4, tfm_px(7));
             g.rasterpointer = 0x100000;
             pxl.character(g);
             return pxl.finish();
         },
         {'A'},
         "charpxl():  PXL font file ends inside a character raster",
         false},
        {"a raster pointer of 2^32 - 1",
         [] {
             testlib::pxlwriter pxl;
             auto g = testlib::pxlglyph('A', GLYPH_A, 0, 4, tfm_px(7));
             g.rasterpointer = 0xFFFFFFFFu;
             pxl.character(g);
             return pxl.finish();
         },
         {'A'},
         "charpxl():  Requested character not found in PXL font file",
         false},
        {"2017 columns, wider than the row buffer",
         [] {
             testlib::pxlwriter pxl;
             testlib::pxlcharacter g;
             g.code = 'A';
             g.w = 2017;
             g.h = 1;
             g.tfm = tfm_px(7);
             g.rows.assign(64, 0xFFFFFFFFu);
             pxl.character(g);
             return pxl.finish();
         },
         {'A'},
         "loadchar():  Character 65 of font [px] is too large (2017 x 1 pixels)--left blank",
         false},
        {"2016 x 2101 pixels, more than a raster may hold",
         [] {
             testlib::pxlwriter pxl;
             testlib::pxlcharacter g;
             g.code = 'A';
             g.w = 2016;
             g.h = 2101;
             g.tfm = tfm_px(7);
             g.rows.assign(63u * 2101u, 0xFFFFFFFFu);
             pxl.character(g);
             return pxl.finish();
         },
         {'A'},
         "loadchar():  Character 65 of font [px] is too large (2016 x 2101 pixels)--left blank",
         false},
        {"a width of 40000, negative in 16 bits",
         [] {
             testlib::pxlwriter pxl;
             testlib::pxlcharacter g;
             g.code = 'A';
             g.w = 40000;
             g.h = 1;
             g.tfm = tfm_px(7);
             g.rows.assign(1250, 0xFFFFFFFFu);
             pxl.character(g);
             return pxl.finish();
         },
         {'A'},
         "",
         false},
    };
    for (auto &c : cases) {
        support::workdir dir;
        support::writefile("fonts/868/px.pxl", c.font());
        auto p = print(doc("px", c.codes));
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, c.warning.empty() ? "" : warning(c.warning, "1")) << c.what;
        if (c.painted) {
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A)) << c.what;
        }
        EXPECT_EQ(p.page().inkcount(), c.painted ? inkof(GLYPH_A) : 0u) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Positions far off the page: DVI positions near +-2^31 and pixel positions
// that leave the 16 bits they are kept in.

// The DVI length of px pixels at the default magnification.
int32_t dvilen(double px) { return static_cast<int32_t>(std::lround(px / conv())); }

TEST(FarOffThePage, Rules) {
    auto rule = [](int32_t h, int32_t v, int32_t a, int32_t b) {
        return [=](dviwriter &d) {
            d.right(h);
            d.down(v);
            d.putrule(a, b);
        };
    };
    struct {
        const char *what;
        std::function<void(dviwriter &)> body;
        std::optional<size_t> ink; // unset: at most the rule's own pixels
    } cases[] = {
        {"h = 2^31 - 1", rule(INT32_MAX, 0, INCH, INCH), 0u},
        {"h = -2^31", rule(INT32_MIN, 0, INCH, INCH), 0u},
        {"v = 2^31 - 1", rule(0, INT32_MAX, INCH, INCH), 0u},
        {"v = -2^31", rule(0, INT32_MIN, INCH, INCH), 0u},
        // 13177 pixels each way from the reference point: the page's top
        // right part, 1292 columns by 180 rows.
        {"height and width 2^31 - 1", rule(0, 0, INT32_MAX, INT32_MAX), 1292u * 180u},
        // From 11340 rows below the page up to the reference row.
        {"from far below the page up onto it", rule(0, INT32_MAX, INT32_MAX, INCH), 1837u * 174u},
        {"a size that is negative in 16 bits", rule(0, INCH, 1000000000, 1000000000), 0u},
        {"an advance of -2^31",
         [](dviwriter &d) {
             d.setrule(INCH, INT32_MIN); // paints nothing
             d.putrule(INCH, INCH);
         },
         0u},
        {"h 65536 + 100 pixels to the right", rule(dvilen(65536 + 100), INCH, INCH, INCH), {}},
        {"v 65536 + 100 pixels down", rule(0, dvilen(65536 + 100), INCH, INCH), {}},
    };
    for (auto &c : cases) {
        support::workdir dir;
        dviwriter d;
        d.bop(1);
        c.body(d);
        d.eop();
        auto p = print(d.finish());
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, "") << c.what;
        ASSERT_EQ(p.pages.size(), 1u) << c.what;
        if (c.ink)
            EXPECT_EQ(p.page().inkcount(), *c.ink) << c.what;
        else
            EXPECT_LE(p.page().inkcount(), 174u * 174u) << c.what;
    }
}

TEST(FarOffThePage, Characters) {
    support::workdir dir;
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('A', {"#"}, 0, 0, tfm_px(10), 10));
    // Rasters that lie far off the page though the reference point is on it.
    pk.character(testlib::pkchar('L', {"##"}, 32000, 0, tfm_px(32000), 32000));
    pk.character(testlib::pkchar('U', {"##"}, 0, 32767, tfm_px(10), 10));
    pk.character(testlib::pkchar('D', {"##"}, 0, -32768, tfm_px(10), 10));
    // A raster that runs past the right edge of the page: only the columns
    // up to 1471 are painted.
    pk.character(testlib::pkchar('R', {std::string(400, '#')}, -1000, 0, tfm_px(10), 10));
    support::writefile("fonts/174/far.pk", pk.finish());
    struct {
        const char *what;
        int32_t h, v;
        std::vector<uint32_t> codes;
        std::vector<std::pair<int, int>> traced; // (hh, vv) of each character
        size_t ink;
    } cases[] = {
        {"h = 2^31 - 1", INT32_MAX, 0, {'A'}, {{13356, 180}}, 0},
        {"h = -2^31", INT32_MIN, 0, {'A'}, {{-12995, 180}}, 0},
        {"v = 2^31 - 1", 0, INT32_MAX, {'A'}, {{180, 13356}}, 0},
        {"v = -2^31", 0, INT32_MIN, {'A'}, {{180, -12995}}, 0},
        // The escapement carries hh past 32767.
        {"hh wrapping to -32766", dvilen(32580.2), 0, {'A', 'A'}, {{32760, 180}, {-32766, 180}}, 0},
        {"a raster 32000 columns left of the reference point", 0, 0, {'L'}, {{180, 180}}, 0},
        {"a raster 32767 rows above it", 0, 0, {'U'}, {{180, 180}}, 0},
        {"a raster 32768 rows below it", 0, 0, {'D'}, {{180, 180}}, 0},
        {"a raster past the right edge", 0, 0, {'R'}, {{180, 180}}, 1472 - 1180},
    };
    for (auto &c : cases) {
        testlib::dvifont f;
        f.name = "far";
        dviwriter d;
        d.fntdef(f);
        d.bop(1);
        d.fnt(0);
        d.right(c.h);
        d.down(c.v);
        for (uint32_t code : c.codes)
            d.setchar(code);
        d.eop();
        auto p = print(d.finish(), {"-d128"});
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        std::string traces;
        for (size_t i = 0; i < c.codes.size(); ++i)
            traces += std::string("setchar('") + static_cast<char>(c.codes[i]) + "'<" +
                      std::to_string(c.codes[i]) + ">) (hh,vv) = (" +
                      std::to_string(c.traced[i].first) + "," + std::to_string(c.traced[i].second) +
                      ") font name <far>\r\n";
        EXPECT_EQ(p.r.console, traces) << c.what;
        ASSERT_EQ(p.pages.size(), 1u) << c.what;
        EXPECT_EQ(p.page().inkcount(), c.ink) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Font records.

// Each definition costs about 10 KB of records for 18 bytes of file, so a
// damaged file of a million definitions would ask for 10 GB; past TeX's own
// limit of 9000 fonts the run ends with the message for exhausted memory.
TEST(FontRecords, DefinitionsOfAFileAreBounded) {
    support::workdir dir;
    support::writefile("fonts/174/f.pk", pkfont(GLYPH_A));
    dviwriter d;
    d.bop(1);
    d.eop();
    testlib::dvipost post;
    post.fonts = std::vector<testlib::dvifont>(40000);
    for (size_t k = 0; k < post.fonts->size(); ++k) {
        (*post.fonts)[k].k = static_cast<uint32_t>(k);
        (*post.fonts)[k].name = "f";
    }
    d.post(post);
    auto p = print(d.finish());
    EXPECT_TRUE(hasfatal(p.r, "readfont():  No allocable memory space left for font_entry"))
        << p.r.console.substr(0, 400);
}

} // namespace
