// The logic of dvidot-mkfonts in the process: its command line, how a
// failure becomes a line,
// which names may reach a command line or a path, placing a file so that
// dvidot never sees half of it, the error read from a Metafont transcript,
// and the scratch directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "mkfonts/fault.h"
#include "mkfonts/fontfiles.h"
#include "mkfonts/metafont.h"
#include "mkfonts/options.h"
#include "mkfonts/workarea.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

using support::entries;

// A fault pairs a file with a reason. The callers below rely on text() to join them with ": ", and
// on printable() to make raw bytes fit to show on one line.
TEST(MkfontsFault, TextPutsTheFileInFrontAndPrintableShowsEveryByteOnce) {
    EXPECT_EQ((fault{"fonts/x.vf", "damaged"}).text(), "fonts/x.vf: damaged");
    // With no file given, the ": " goes too, so a message that already names its path is not given
    // a second prefix.
    EXPECT_EQ((fault{{}, "cannot write fonts/174/x.pk: No space"}).text(),
              "cannot write fonts/174/x.pk: No space");
    // Control bytes, a backslash (so that \x1b in a file is not taken for an
    // escape the program wrote) and bytes beyond ASCII are shown as \xNN.
    EXPECT_EQ(printable(std::string("a\x1b[2J\\\n\xc3\xa9") + '\0' + "z"),
              "a\\x1b[2J\\x5c\\x0a\\xc3\\xa9\\x00z");
    EXPECT_EQ(printable("plain text: 1-2_3.pk"), "plain text: 1-2_3.pk");
}

// Both checks return the reason for a refusal, and an empty string means the name is accepted, so
// callers test for emptiness and not for a bool.
TEST(MkfontsNames, OnlyPlainNamesMayReachACommandLineOrAPath) {
    for (const char *good : {"cmr10", "ec-lmr10", "t1_x", "A9"})
        EXPECT_EQ(badfontname(good), "") << good;
    // The length comes from MAXNAMELEN while the expected text spells out 64, so the two must
    // change together. A name is refused for its first bad character: "../up" is reported for the
    // dot and not for the slash. The escape byte stands raw in the reason.
    struct {
        std::string name, why;
    } fonts[] = {
        {"", "it is empty"},
        {std::string(MAXNAMELEN + 1, 'a'), "it is longer than 64 characters"},
        {"a;b", "it contains [;]; only letters, digits, '-' and '_' are allowed"},
        {"../up", "it contains [.]; only letters, digits, '-' and '_' are allowed"},
        {"x\x1b", "it contains [\x1b]; only letters, digits, '-' and '_' are allowed"},
    };
    for (const auto &c : fonts)
        EXPECT_EQ(badfontname(c.name), c.why) << printable(c.name);
    // File names may hold dots and '+', which font names may not, since encoding and font files
    // carry an extension.
    for (const char *good : {"8r.enc", "lmr10.pfb", "t1-x_y+z.pfa"})
        EXPECT_EQ(badfilename(good), "") << good;
    // These cases ask for a refusal but leave its wording free: an empty name, a leading dot, a
    // slash, a space and a backslash.
    for (const char *bad : {"", ".hidden.pfb", "dir/x.pfb", "x y.pfb", "x\\y"})
        EXPECT_NE(badfilename(bad), "") << bad;
    EXPECT_NE(badfilename(std::string(256, 'a')), "");
}

TEST(MkfontsPlace, AFileIsReplacedWholeAndAFailureLeavesNothing) {
    support::tempdir tmp("mkfonts-unit");
    const fs::path dest = tmp / "174" / "x.pk";
    fault why;
    ASSERT_TRUE(makedirs((tmp / "174").string(), why)) << why.text();
    // The destination has to exist beforehand, or the next call would show a file being created
    // and not one being replaced.
    support::writetext(dest, "old");
    ASSERT_TRUE(placebytes({'n', 'e', 'w'}, dest.string(), why)) << why.text();
    EXPECT_EQ(support::readtext(dest), "new");
    // The listing holds the one name, so no temporary file is left beside the new font after a
    // success.
    EXPECT_EQ(entries(tmp / "174"), std::vector<std::string>{"x.pk"});
    // A copy of a file made elsewhere, and a source that is not there: the
    // old file stays, no temporary one is left, the message names both.
    support::writetext(tmp / "made.pk", "copied");
    // The source must survive this call: further down made.pk has to be a plain file still,
    // standing where a directory is wanted.
    ASSERT_TRUE(placefile((tmp / "made.pk").string(), dest.string(), why)) << why.text();
    EXPECT_EQ(support::readtext(dest), "copied");
    EXPECT_FALSE(placefile((tmp / "gone.pk").string(), dest.string(), why));
    EXPECT_EQ(why.text(), "cannot write " + dest.string() + ": cannot read " +
                              (tmp / "gone.pk").string() + ": No such file or directory");
    EXPECT_EQ(support::readtext(dest), "copied");
    EXPECT_EQ(entries(tmp / "174"), std::vector<std::string>{"x.pk"});
    // A directory that cannot be made: a file is in the way.
    EXPECT_FALSE(makedirs((tmp / "made.pk" / "sub").string(), why));
    EXPECT_NE(why.text().find((tmp / "made.pk").string()), std::string::npos) << why.text();
    // Placing a file does not make its directory; makedirs has to come first. The message names
    // the directory, as that is where the new file could not be created.
    EXPECT_FALSE(placebytes({'x'}, (tmp / "none" / "x.pk").string(), why));
    EXPECT_EQ(why.text(), "cannot create a file in " + (tmp / "none").string() +
                              "/: No such file or directory");
}

// A damaged font is removed only when it is a regular file.
TEST(MkfontsPlace, OnlyARegularFileIsRemoved) {
    support::tempdir tmp("mkfonts-unit");
    fault why;
    support::writetext(tmp / "x.pk", "junk");
    EXPECT_TRUE(removefile((tmp / "x.pk").string(), why)) << why.text();
    EXPECT_FALSE(fs::exists(tmp / "x.pk"));
    // Removing the same path again is a failure, not a quiet success. The reason comes without the
    // path, so the caller has to supply it.
    EXPECT_FALSE(removefile((tmp / "x.pk").string(), why));
    EXPECT_EQ(why.text(), "No such file or directory");
    fs::create_directory(tmp / "d.pk");
    EXPECT_FALSE(removefile((tmp / "d.pk").string(), why));
    EXPECT_EQ(why.text(), "not a regular file");
    // The link leads to the directory made above, which must still be there after the refusal.
    fs::create_symlink(tmp / "d.pk", tmp / "l.pk");
    EXPECT_FALSE(removefile((tmp / "l.pk").string(), why));
    EXPECT_TRUE(fs::exists(tmp / "d.pk"));
}

TEST(MkfontsRead, AReadFailureNamesTheFileOnce) {
    support::tempdir tmp("mkfonts-unit");
    std::vector<uint8_t> bytes;
    fault why;
    support::writetext(tmp / "big", std::string(100, 'x'));
    EXPECT_FALSE(readbytes((tmp / "big").string(), bytes, why, 10));
    EXPECT_EQ(why.text(), (tmp / "big").string() + ": longer than 10 bytes");
    // The limit is inclusive: 100 bytes pass a limit of 100, while the same file failed at 10.
    EXPECT_TRUE(readbytes((tmp / "big").string(), bytes, why, 100));
    EXPECT_EQ(bytes.size(), 100u);
}

// mferror takes the first line that starts with "! " and joins the line after it with one space.
// Without such a line the result is empty. The cut falls at 200 bytes: "! " and 198 of the 300
// letters.
TEST(MkfontsMetafont, TheFirstErrorOfATranscriptIsOneLine) {
    struct {
        std::string transcript, error;
    } cases[] = {
        {"This is METAFONT\n(cmr10.mf\n! Strange path (turning number is zero).\n<to be read "
         "again>\n ;\nl.21 ...\n! Another.\nx\n",
         "! Strange path (turning number is zero). <to be read again>"},
        {"! At the start.\nnext\nmore\n", "! At the start. next"},
        {"no error\n[65] [66]\n", ""},
        {"x\n! Last line, no newline", "! Last line, no newline"},
        // A long error is cut; its bytes are shown where the line is written.
        {"\n! " + std::string(300, 'e') + "\n", "! " + std::string(198, 'e')},
        {"\n! bad \x1b[2J byte\nnext\n", "! bad \x1b[2J byte next"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mferror(c.transcript), c.error) << printable(c.transcript);
}

// Every option in each of its forms, and each way of getting one wrong.
TEST(MkfontsOptions, EachFormOfEachOptionAndEachMistake) {
    struct good {
        std::vector<std::string> args;
        options want;
    };
    // Builds the expected result from the defaults and one file, then applies the changes of the
    // case. The change runs last, so the "--" case can replace the file list.
    auto with = [](auto set) {
        options o;
        o.dvifiles = {"a.dvi"};
        set(o);
        return o;
    };
    // A directory ends in exactly one slash whether or not it was typed. For a repeated option the
    // last value counts, and "-0.5" after -m is taken as its value although it starts with a dash.
    const good goods[] = {
        {{"a.dvi"}, with([](options &) {})},
        {{"-d", "fonts", "a.dvi"}, with([](options &o) { o.dir = "fonts/", o.dirgiven = true; })},
        {{"a.dvi", "-dfonts/"}, with([](options &o) { o.dir = "fonts/", o.dirgiven = true; })},
        {{"--dir=x", "a.dvi"}, with([](options &o) { o.dir = "x/", o.dirgiven = true; })},
        {{"--dir", "x", "a.dvi"}, with([](options &o) { o.dir = "x/", o.dirgiven = true; })},
        {{"--formats", "GF,pk,gf", "a.dvi"}, with([](options &o) {
             // "GF,pk,gf" is lowered to gf, pk, gf, and the repeated gf is dropped.
             o.formats = {"gf", "pk"};
         })},
        {{"-m", "-0.5", "--mag=1000", "a.dvi"}, with([](options &o) { o.mag = "1000"; })},
        {{"-j8", "a.dvi"}, with([](options &o) { o.jobs = 8; })},
        {{"--jobs", "256", "a.dvi"}, with([](options &o) { o.jobs = 256; })},
        {{"-n", "--prefer", "type1", "a.dvi"},
         with([](options &o) { o.dryrun = true, o.prefer = preference::type1; })},
        {{"--dry-run", "--timeout=1", "a.dvi"},
         with([](options &o) { o.dryrun = true, o.timeout = 1; })},
        // After "--" every argument is a file.
        {{"--", "-n"}, with([](options &o) { o.dvifiles = {"-n"}; })},
    };
    for (const auto &g : goods) {
        // Fresh options for each case, or a setting from an earlier one would show up in the
        // comparison.
        options o;
        const cmdline c = parseoptions(g.args, o);
        SCOPED_TRACE(testing::PrintToString(g.args));
        EXPECT_EQ(c.action, cmdline::run) << c.error;
        // Each field is compared by itself, so a failure names the field; a new option needs its
        // own line here, or a wrong value goes unnoticed.
        EXPECT_EQ(o.dvifiles, g.want.dvifiles);
        EXPECT_EQ(o.dir, g.want.dir);
        EXPECT_EQ(o.dirgiven, g.want.dirgiven);
        EXPECT_EQ(o.formats, g.want.formats);
        EXPECT_EQ(o.mag, g.want.mag);
        EXPECT_EQ(o.dryrun, g.want.dryrun);
        EXPECT_EQ(o.timeout, g.want.timeout);
        EXPECT_EQ(o.jobs, g.want.jobs);
        EXPECT_EQ(o.prefer, g.want.prefer);
    }
    // Messages repeat the option in the form it was typed, -d or --timeout. Short flags cannot be
    // bundled: -nq is unknown as a whole. The twenty nines exceed 64 bits and must give the range
    // message, not a wrapped number.
    struct bad {
        std::vector<std::string> args;
        std::string error;
    } bads[] = {
        {{}, "no DVI file given"},
        {{"-n"}, "no DVI file given"},
        {{""}, "empty file name"},
        {{"-"}, "unknown option \"-\""},
        {{"-x", "a.dvi"}, "unknown option \"-x\""},
        {{"-nq", "a.dvi"}, "unknown option \"-nq\""},
        {{"--dirx", "a.dvi"}, "unknown option \"--dirx\""},
        {{"a.dvi", "-d"}, "-d needs a value"},
        {{"a.dvi", "--timeout"}, "--timeout needs a value"},
        {{"--dir=", "a.dvi"}, "empty DIR"},
        {{"--formats=pk,xx", "a.dvi"}, "--formats takes pk, gf or pk,gf, not \"pk,xx\""},
        {{"--formats=", "a.dvi"}, "--formats takes pk, gf or pk,gf, not \"\""},
        {{"-m1.2.3", "a.dvi"}, "-m takes a number such as 1, 0.5, -2 or 1000, not \"1.2.3\""},
        {{"-m", "", "a.dvi"}, "-m takes a number such as 1, 0.5, -2 or 1000, not \"\""},
        {{"-j0", "a.dvi"}, "-j takes a number of fonts from 1 to 256"},
        {{"-j", "257", "a.dvi"}, "-j takes a number of fonts from 1 to 256"},
        {{"-j4x", "a.dvi"}, "-j takes a number of fonts from 1 to 256"},
        {{"--prefer=tex", "a.dvi"}, "--prefer takes metafont or type1, not \"tex\""},
        {{"--timeout=86401", "a.dvi"}, "--timeout takes a number of seconds from 1 to 86400"},
        {{"--timeout=99999999999999999999", "a.dvi"},
         "--timeout takes a number of seconds from 1 to 86400"},
    };
    for (const auto &b : bads) {
        options o;
        const cmdline c = parseoptions(b.args, o);
        EXPECT_EQ(c.action, cmdline::usage) << testing::PrintToString(b.args);
        EXPECT_EQ(c.error, b.error) << testing::PrintToString(b.args);
    }
    // Help wins over whatever follows it, not over a mistake before it.
    options o;
    // Parsing goes from left to right and ends at help, so the unknown -x behind it is not
    // reached, and help needs no DVI file.
    EXPECT_EQ(parseoptions({"a.dvi", "--help", "-x"}, o).action, cmdline::help);
    EXPECT_EQ(parseoptions({"-h"}, o).action, cmdline::help);
    EXPECT_EQ(parseoptions({"-x", "-h"}, o).action, cmdline::usage);
}

TEST(MkfontsWorkarea, ScratchDirectoriesAreFreshAndGoneAtTheEnd) {
    support::tempdir tmp("mkfonts-unit");
    const char *old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the string that getenv returned.
    const std::string saved = old ? old : "";
    // Must precede the workarea, whose scratch directories are then counted inside tmp.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    {
        // The inner block ends the workarea's life, so its destructor has run before the last
        // check.
        workarea work;
        std::string a, b;
        fault why;
        ASSERT_TRUE(work.fontdir("cmr10-174", a, why)) << why.text();
        // The same label twice must give two directories, so that two runs for one font cannot mix
        // their files.
        ASSERT_TRUE(work.fontdir("cmr10-174", b, why)) << why.text();
        EXPECT_NE(a, b);
        struct stat st;
        ASSERT_EQ(stat(a.c_str(), &st), 0);
        // The mask drops the file type bits; what remains gives access to the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Puts a file inside, so discard has to remove a directory that is not empty.
        support::writetext(fs::path(a) / "mf.out", "transcript");
        workarea::discard(a);
        workarea::discard(b);
        EXPECT_FALSE(fs::exists(a));
        // Both font directories are gone, yet one entry stays until the workarea itself ends.
        EXPECT_EQ(entries(tmp.path()).size(), 1u);
    }
    EXPECT_TRUE(entries(tmp.path()).empty());
    // The old pointer serves as a flag here; a variable that was unset is unset again, not left
    // empty.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace
