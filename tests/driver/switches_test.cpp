// The switch parser: every switch, its limits, and the dimension parser.
#include <gtest/gtest.h>

#include "driver/settings.h"
#include "driver/switches.h"
#include "platform/text.h"
#include "support/harness.h"

namespace {

// Parses switches the way the entry does, after the defaults.
void parse(std::initializer_list<const char *> sws) {
    // Every call starts from the defaults again, so switches add up within one call but nothing
    // carries over from the one before.
    setdefaults();
    for (const char *s : sws)
        option(s);
}

TEST(Switches, FlagsIgnoreCaseAndTrailingText) {
    parse({"-A", "-quiet", "-b", "-r", "-l", "-t"});
    EXPECT_TRUE(settings.fontbuffer);
    EXPECT_TRUE(settings.silent);
    EXPECT_TRUE(settings.reverseorder);
    EXPECT_TRUE(settings.runlength);
    EXPECT_FALSE(settings.logging);
}

// The count is held to 1..256. Zero is raised to 1, but a negative count goes to the upper limit,
// not the lower: -2 gives 256. Blanks before the number and text after it are skipped, so " 7x" is
// 7.
TEST(Switches, CopiesAreLimited) {
    const std::pair<const char *, int> cases[] = {{"-c0", 1},    {"-c1", 1},   {"-c300", 256},
                                                  {"-c-2", 256}, {"-c 7x", 7}, {"-c70000", 256}};
    for (auto [sw, want] : cases) {
        parse({sw});
        EXPECT_EQ(settings.ncopies, want) << sw;
    }
}

// Repeated -d switches are combined with OR, then only the low byte counts. 2 and 8 give 10; 256
// has no bit in the low byte and gives 0. The last pair tells OR from addition: 24 | 255 is 255,
// while 24 + 255 = 279 would leave 23.
TEST(Switches, TraceBitsAccumulateLowByte) {
    parse({"-d2", "-d8"});
    EXPECT_EQ(settings.tracebits, 10);
    parse({"-d256"});
    EXPECT_EQ(settings.tracebits, 0);
    parse({"-d24", "-d-1"});
    EXPECT_EQ(settings.tracebits, 255);
}

TEST(Switches, EnvironmentNamesIgnoreCase) {
    parse({"-etexfonts=c:/fonts/", "-eDviHelp=info dvidot", "-eFONTLIST=gf", "-eTEXINPUTS="});
    EXPECT_EQ(settings.texfonts, "c:/fonts/");
    EXPECT_EQ(settings.dvihelp, "info dvidot");
    EXPECT_EQ(settings.fontlist, "gf");
    EXPECT_EQ(settings.texinputs, "");
}

// The last -f wins, and a bare -f takes back a name given earlier.
TEST(Switches, SubstitutionFile) {
    parse({"-fmy.sub"});
    EXPECT_EQ(settings.subarg, "my.sub");
    parse({"-fmy.sub", "-f"});
    EXPECT_EQ(settings.subarg, "");
}

// Small numbers are steps of 1.2 from the base 868, halves included: 1 gives 868 * 1.2 = 1041.6,
// so 1042, and 0.5 gives 868 * sqrt(1.2), so 951. From 16 on the cases show the number taken as
// the magnification itself, moved to the nearest legal value. Zero or no number keeps 868.
TEST(Switches, Magnification) {
    support::workdir dir; // the warnings go to the console
    const std::pair<const char *, int> cases[] = {
        {"-m1", 1042},    {"-m-1", 723},     {"-m0.5", 951}, {"-m1000", 1000}, {"-m2", 1250},
        {"-m1.5", 1141},  {"-m-8", 201},     {"-m16", 167},  {"-m-15", 167},   {"-m1100", 1095},
        {"-m7000", 6450}, {"-m0", 868},      {"-m", 868},    {"-m0.0", 868},   {"-m868", 868},
        {"-m-100", 6450}, {"-m99999", 6450},
    };
    for (auto [sw, want] : cases) {
        // This goes through a whole run, not parse(), to get the exit code too: a magnification
        // that has to be adjusted is a warning and leaves the code at 0. The settings are still
        // readable after the run.
        auto r = harness::run({"-q", sw});
        EXPECT_EQ(settings.usermag, want) << sw;
        EXPECT_EQ(r.code, 0) << sw;
    }
}

// The warning shows the value after the steps are worked out: -8 is 868 / 1.2^8 = 201.9, reported
// as 202. The whole console text is compared, so the empty strings prove that 2 and 1000 are
// accepted without a word.
TEST(Switches, MagnificationWarningsName) {
    support::workdir dir;
    struct {
        const char *sw;
        const char *text;
    } cases[] = {
        {"-m-8", "\r\noption():  Requested magnification 202 not available.\r\n\r\n  Magnification "
                 "reset to nearest legal value 201 in family ..183..201..220..\r\n"},
        {"-m16", "\r\noption():  Requested magnification 16 not available.\r\n\r\n  Magnification "
                 "reset to nearest legal value 167 in family ..167..183..201..\r\n"},
        {"-m7000", "\r\noption():  Requested magnification 7000 not available.\r\n\r\n  "
                   "Magnification reset to nearest legal value 6450 in family "
                   "..5888..6450..6450..\r\n"},
        {"-m2", ""},
        {"-m1000", ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(harness::run({"-q", c.sw}).console, c.text) << c.sw;
}

TEST(Switches, PageRanges) {
    // A lone number is a range of one page, and a leading minus belongs to the page number. A step
    // of 0 becomes 1 and a negative step loses its sign, while first and last keep their order
    // even when 9:1 runs backwards.
    parse({"-o5", "-o-1", "-o1:9:2", "-o9:1", "-o1:9:0", "-o1:9:-2", "-o2:5x", "-o3-", "-o 4: 6"});
    const page_range want[] = {{5, 5, 1}, {-1, -1, 1}, {1, 9, 2}, {9, 1, 1}, {1, 9, 1},
                               {1, 9, 2}, {2, 5, 1},   {3, 3, 1}, {4, 6, 1}};
    // The count must stop the test when it is wrong, since the loop indexes both arrays up to 9.
    ASSERT_EQ(settings.nranges, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(settings.pageranges[i].first, want[i].first) << i;
        EXPECT_EQ(settings.pageranges[i].last, want[i].last) << i;
        EXPECT_EQ(settings.pageranges[i].step, want[i].step) << i;
    }
}

TEST(Switches, TooManyPageRangesAreRefused) {
    support::workdir dir;
    std::vector<std::string> args(257, "-o1");
    EXPECT_EQ(harness::run(args).code, 0);
    args.push_back("-o2");
    auto r = harness::run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.console.find("option():  -o2: too many page ranges (at most 257)"),
              std::string::npos);
}

// The expected values follow from 72.27 pt to the inch: 1 sp is 1/65536 pt, so an inch is 72.27 *
// 65536 = 4736286.72 sp; 1 pc is 12 pt, and 1 cc is 12 dd.
TEST(Switches, Dimensions) {
    const std::pair<const char *, double> cases[] = {
        {"2.54cm", 1.0},
        {"72.27pt", 1.0},
        {"-1in", -1.0},
        {"1.5IN", 1.5},
        {".5in", 0.5},
        {"+2in", 2.0},
        {"72bp", 1.0},
        {"25.4mm", 1.0},
        {"6pc", 6 * 0.16604400166044003},
        {"4736286.72sp", 1.0},
        {"1cc", 0.1776685169020093},
        {"1dd", 0.014805709741834108},
    };
    for (auto [text, want] : cases)
        EXPECT_DOUBLE_EQ(inch(text), want) << text;
    parse({"-x2.54cm", "-y-72.27pt"});
    EXPECT_DOUBLE_EQ(settings.xoffset, 1.0);
    EXPECT_DOUBLE_EQ(settings.yoffset, -1.0);
}

// For the comparison only the sign of the result counts, and a prefix sorts first. The index is
// zero-based with -1 for no match, so a match at the start returns 0 and must not be tested as a
// truth value.
TEST(Text, NoCaseCompareAndIndex) {
    EXPECT_EQ(nocasecmp("cmr10", "CMR10"), 0);
    EXPECT_LT(nocasecmp("cm", "cmr"), 0);
    EXPECT_GT(nocasecmp("cmr", "cm"), 0);
    EXPECT_EQ(nocasecmp("", ""), 0);
    EXPECT_EQ(nocaseindex("PK-GF-PXL", "gf"), 3);
    EXPECT_EQ(nocaseindex("pxl", "PXL"), 0);
    EXPECT_EQ(nocaseindex("PK-GF", "PXL"), -1);
}

} // namespace
