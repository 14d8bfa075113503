// Program entry, banner, usage and the fatal-error report of a bad switch.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/settings.h"
#include "dvi/dvi.h"
#include "support/harness.h"

using harness::run;

namespace {

// Runs the program with given arguments and compares its exit code and whole console text, from
// the banner and usage to the fatal error that a bad switch ends in. The expected text is pieced
// together from BANNER, usage() and fatal(). Tests work in a directory of their own and set
// environment variables for their own scope; the last ones read the settings that a run leaves
// behind.
const std::string BANNER = "[ZuD82 ADU Rivividevu Version 2.10 [experimental]]\r\n"
                           "[Panasonic KX-P1124 180-dpi matrix printer]\r\n";

std::string usage(const std::string &help = "man dvidot") {
    return BANNER +
           "Usage: dvidot {-a} {-b} {-c#} {-d#} {-eENVNAME=value} {-ffontsubfile} {-l} {-m#} "
           "{-o#:#:#} {-o#:#} {-o#} {-p} {-x#{units}} {-y#{units}} dvifile(s)\r\n"
           "For documentation on this program, try the operating command(s):\r\n" +
           help + "\r\n\r\n";
}

// No page has begun when a switch is refused, so the counter is 0. Unlike a warning at this stage,
// a fatal error has the counter line.
std::string fatal(const std::string &msg) {
    return "\r\ndvidot: FATAL--" + msg + "\r\nCurrent TeX page counters: [0]\r\n\r\n";
}

TEST(entry, NoArgumentPrintsUsageAndExitsOne) {
    support::workdir dir;
    // Unset, so that a DVIHELP of the user's own does not replace the default help line.
    harness::envvar help("DVIHELP", nullptr);
    auto r = run({});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, usage());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(entry, SwitchesOnlyPrintBannerAndExitZero) {
    support::workdir dir;
    auto r = run({"-a", "-r"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, BANNER);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(run({"-q"}).console, "");
}

TEST(entry, UsagePrintsPercentAndHelpTextLiterally) {
    support::workdir dir;
    // Used as a format, %s would fetch an argument that is not there; the text must come out
    // unchanged.
    harness::envvar help("DVIHELP", "see %s and 100%");
    EXPECT_EQ(run({}).console, usage("see %s and 100%"));
}

TEST(entry, BadSwitchWritesUsageThenFatalWithCounters) {
    support::workdir dir;
    harness::envvar help("DVIHELP", nullptr);
    // The usage text before a switch error holds the banner even with -q.
    auto r = run({"-q", "-z"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, usage() + fatal("option():  -z is not a legal switch"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// One refused switch: message is the text after FATAL--, and withusage tells whether the usage
// comes first, as it does for option() errors but not for the dimension errors of inch().
struct fatalcase {
    std::vector<std::string> args;
    bool withusage;
    std::string message;
};

class SwitchErrors : public ::testing::TestWithParam<fatalcase> {};

TEST_P(SwitchErrors, ExactMessage) {
    support::workdir dir;
    harness::envvar help("DVIHELP", nullptr);
    const auto &c = GetParam();
    auto r = run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, (c.withusage ? usage() : std::string()) + fatal(c.message));
}

// The name in an -e switch ends at the last equals sign: -eFONTLIST=PK=GF gives the name
// FONTLIST=PK, which is not one of the four.
INSTANTIATE_TEST_SUITE_P(
    All, SwitchErrors,
    ::testing::Values(
        fatalcase{
            {"-eTEXFONTS"}, true, "option():  Bad switch [-eTEXFONTS]--expected -eENVNAME=value"},
        fatalcase{
            {"-eFOO=bar"},
            true,
            "option():  Bad switch [-eFOO]--expected one of: DVIHELP FONTLIST TEXFONTS TEXINPUTS"},
        fatalcase{
            {"-eFONTLIST=PK=GF"},
            true,
            "option():  Bad switch [-eFONTLIST=PK]--expected one of: DVIHELP FONTLIST TEXFONTS "
            "TEXINPUTS"},
        fatalcase{{"-o"}, true, "option():  -o is not a legal page number switch"},
        fatalcase{{"-oabc"}, true, "option():  -oabc is not a legal page number switch"},
        fatalcase{{"-o3x"}, true, "option():  -o3x is not a legal page number switch"},
        fatalcase{{"-"}, true, "option():  - is not a legal switch"},
        fatalcase{{"-k"}, true, "option():  -k is not a legal switch"},
        fatalcase{
            {"-x1"},
            false,
            "inch():  Unrecognized dimension string [1];\nexpected one of bp, cc, cm, dd, in, "
            "mm, pc, pt or sp\n"},
        fatalcase{
            {"-y2furlongs"},
            false,
            "inch():  Unrecognized dimension string [2furlongs];\nexpected one of bp, cc, cm, "
            "dd, in, mm, pc, pt or sp\n"}));

TEST(entry, MagnificationWarningsGoToConsoleWithoutCounterLine) {
    support::workdir dir;
    // 1100 lies 5 from 1095 and 36 from 1136, so 1095 is taken and the run goes on. The warning
    // comes out before the banner.
    auto r = run({"-m1100"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, "\r\noption():  Requested magnification 1100 not available.\r\n"
                         "\r\n  Magnification reset to nearest legal value 1095 in family "
                         "..1042..1095..1136..\r\n" +
                             BANNER);
}

TEST(entry, EmptyFontlistFromEnvironmentEndsAtFirstFile) {
    support::workdir dir;
    // An empty value counts as set and hides the default list; the run fails once it is given a
    // file.
    harness::envvar fl("FONTLIST", "");
    auto r = run({"-q", "paper"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console,
              fatal("dvifile():  FONTLIST does not define at least one of GF, PK, or PXL fonts"));
    EXPECT_FALSE(std::filesystem::exists("paper.p18"));
}

TEST(entry, EnvironmentAndSwitchOverrideDefaults) {
    support::workdir dir;
    harness::envvar a("TEXFONTS", "/env/fonts/");
    harness::envvar b("TEXINPUTS", nullptr);
    run({"-q"});
    EXPECT_EQ(settings.texfonts, "/env/fonts/");
    EXPECT_EQ(settings.texinputs, "/usr/local/share/dvidot/inputs/");
    // The switch wins over the environment variable, which is still set, and accepts its name in
    // lower case.
    run({"-q", "-etexfonts=/sw/"});
    EXPECT_EQ(settings.texfonts, "/sw/");
}

TEST(entry, DefaultPageRangeAndPostfonts) {
    support::workdir dir;
    run({"-q"});
    ASSERT_EQ(settings.nranges, 1);
    EXPECT_EQ(settings.pageranges[0].first, 1);
    EXPECT_EQ(settings.pageranges[0].last, MAXPAGE);
    EXPECT_EQ(settings.pageranges[0].step, 1);
    // Alone, -p turns postfonts off; with a page range or -b it ends up on, and for -b the order
    // of the two switches makes no difference.
    run({"-q", "-p"});
    EXPECT_FALSE(settings.postfonts);
    run({"-q", "-p", "-o2:5"});
    EXPECT_TRUE(settings.postfonts);
    run({"-q", "-p", "-b"});
    EXPECT_TRUE(settings.postfonts);
    run({"-q", "-b", "-p"});
    EXPECT_TRUE(settings.postfonts);
}

} // namespace
