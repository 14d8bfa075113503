// The map line reader on every form dvips reads, on lines it must refuse,
// and on the map files of the installation against counts made with grep.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "fontkit/mapfile.h"
#include "support/files.h"
#include "testlib/textools.h"

namespace {

using fontkit::mapentry;
using fontkit::mapline;

std::string firstline(std::string s) {
    // A line can end in CR LF or hold a line break, so the cut is made at whichever of the two
    // bytes comes first.
    const size_t nl = s.find_first_of("\r\n");
    return nl == std::string::npos ? s : s.substr(0, nl);
}

// The expected entry of a line. The encoding comes before the font file in the arguments, whatever
// their order in the line. The defaults are what an entry holds when its line says nothing: no
// slant is 0 and no extension is 1, a factor that leaves the width as it is.
mapentry want(std::string tfm, std::string ps = "", std::string enc = "", std::string font = "",
              std::string reencode = "", double slant = 0, double extend = 1,
              std::string other = "") {
    mapentry e;
    e.tfmname = tfm;
    e.psname = ps;
    e.encfile = enc;
    e.fontfile = font;
    e.reencode = reencode;
    e.slant = slant;
    e.extend = extend;
    e.othercode = other;
    return e;
}

// A line is a C string here, so it cannot hold a zero byte; the test of bad lines uses std::string
// for that reason.
struct good {
    const char *line;
    mapentry want;
};

TEST(MapLine, EveryFormGivesItsFields) {
    // Files are told apart by sign and extension: "<[" makes 8r.vec an encoding, .enc and .pfb
    // count in capitals too, and a name with no extension is the font. Code that is understood is
    // taken out of othercode: "/PaintType 2 store .167 SlantFont" gives a slant of .167 and leaves
    // "/PaintType 2 store". A header such as extra.pro goes there with its sign.
    const std::vector<good> cases = {
        // The examples of TeX Live's maps.
        {"ptmr8r NimbusRomNo9L-Regu \"TeXBase1Encoding ReEncodeFont\" <8r.enc <utmr8a.pfb",
         want("ptmr8r", "NimbusRomNo9L-Regu", "8r.enc", "utmr8a.pfb", "TeXBase1Encoding")},
        {"ptmro8r NimbusRomNo9L-Regu \" .167 SlantFont TeXBase1Encoding ReEncodeFont \" "
         "<8r.enc <utmr8a.pfb",
         want("ptmro8r", "NimbusRomNo9L-Regu", "8r.enc", "utmr8a.pfb", "TeXBase1Encoding", .167)},
        {"ptmr8rn NimbusRomNo9L-Regu \" .82 ExtendFont TeXBase1Encoding ReEncodeFont \" "
         "<8r.enc <utmr8a.pfb",
         want("ptmr8rn", "NimbusRomNo9L-Regu", "8r.enc", "utmr8a.pfb", "TeXBase1Encoding", 0, .82)},
        {"psyr StandardSymL <usyr.pfb", want("psyr", "StandardSymL", "", "usyr.pfb")},
        {"ec-lmr10 LMRoman10-Regular \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb",
         want("ec-lmr10", "LMRoman10-Regular", "lm-ec.enc", "lmr10.pfb", "enclmec")},
        // A resident font; a TFM name alone with its font; CR LF.
        {"zpzdr-reversed ZapfDingbats", want("zpzdr-reversed", "ZapfDingbats")},
        {"dummy-space <dummy-space.pfb", want("dummy-space", "", "", "dummy-space.pfb")},
        {"cmr10 CMR10 <cmr10.pfb\r\n", want("cmr10", "CMR10", "", "cmr10.pfb")},
        // The signs: whole download, an encoding by "<[" whatever its
        // name, a blank after the sign, a .pfa, a name with no extension.
        {"pmnr8r Minion <<Minion.pfb", want("pmnr8r", "Minion", "", "Minion.pfb")},
        {"x X \"E ReEncodeFont\" <[8r.vec <x.pfb", want("x", "X", "8r.vec", "x.pfb", "E")},
        {"x X < x.pfb <[ 8r.enc", want("x", "X", "8r.enc", "x.pfb")},
        {"x X <<\tx.pfa", want("x", "X", "", "x.pfa")},
        {"x X <x.PFB <8R.ENC", want("x", "X", "8R.ENC", "x.PFB")},
        {"cmr10 CMR10 <<cmr10", want("cmr10", "CMR10", "", "cmr10")},
        // Any order, extra blanks and tabs, a quote glued to the next word.
        {"x <x.pfb \"E ReEncodeFont\"<8r.enc X", want("x", "X", "8r.enc", "x.pfb", "E")},
        {"x\t\tX   \"  -.1763   SlantFont  \"   <x.pfb   ",
         want("x", "X", "", "x.pfb", "", -.1763)},
        {"x X \"-.277 SlantFont 1.2 ExtendFont\" <x.pfb",
         want("x", "X", "", "x.pfb", "", -.277, 1.2)},
        {"x X \"E ReEncodeFont\" \".85 ExtendFont\" <x.pfb",
         want("x", "X", "", "x.pfb", "E", 0, .85)},
        {"x X \"+0.5 SlantFont 1e0 ExtendFont\" <x.pfb", want("x", "X", "", "x.pfb", "", .5, 1)},
        {"x X \"\" <x.pfb", want("x", "X", "", "x.pfb")},
        // Code a raster cannot apply is kept apart, with a header that is
        // not the font.
        {"x X \"/PaintType 2 store .167 SlantFont\" <x.pfb",
         want("x", "X", "", "x.pfb", "", .167, 1, "/PaintType 2 store")},
        {"x X <extra.pro <x.pfb", want("x", "X", "", "x.pfb", "", 0, 1, "<extra.pro")},
        {"x X \"1 2 3\"", want("x", "X", "", "", "", 0, 1, "1 2 3")},
    };
    for (const good &c : cases) {
        mapentry e;
        std::string err;
        ASSERT_EQ(fontkit::parsemapline(c.line, e, err), mapline::entry) << c.line << ": " << err;
        EXPECT_EQ(e.tfmname, c.want.tfmname) << c.line;
        EXPECT_EQ(e.psname, c.want.psname) << c.line;
        EXPECT_EQ(e.encfile, c.want.encfile) << c.line;
        EXPECT_EQ(e.fontfile, c.want.fontfile) << c.line;
        EXPECT_EQ(e.reencode, c.want.reencode) << c.line;
        // Slant and extend are compared with a tolerance of a few units in the last place, as they
        // come from decimal text.
        EXPECT_DOUBLE_EQ(e.slant, c.want.slant) << c.line;
        EXPECT_DOUBLE_EQ(e.extend, c.want.extend) << c.line;
        EXPECT_EQ(e.othercode, c.want.othercode) << c.line;
    }
}

TEST(MapLine, CommentsAndEmptyLinesAreBlank) {
    // A line that begins with a blank or a tab is blank even when an entry follows, as in " x X
    // <x.pfb". parsemapline does not tell this case from a comment; the warning about such a line
    // comes from readmap.
    for (const char *line : {"", "\n", "\r\n", "% a comment", "#x X <x.pfb", "*x", ";x",
                             " x X <x.pfb", "\tx X <x.pfb", "   "}) {
        mapentry e;
        std::string err;
        EXPECT_EQ(fontkit::parsemapline(line, e, err), mapline::blank) << "[" << line << "]";
    }
}

TEST(MapLine, LinesThatCannotBeEntriesAreBadWithAMessage) {
    struct bad {
        // A std::string, because one of the lines holds a zero byte. That line is built with its
        // length, 11, since a C string would end after "x X"; the zero byte is its fourth
        // character, hence column 4 in the message.
        std::string line;
        const char *message; // a part of it
    };
    // The length cases sit just past their limits: maxmapname + 1 characters for a name, a file
    // name and a word of code. The last line is filled with blanks between quotes, so that no word
    // in it is too long: five characters before the blanks and one after them make it six longer
    // than maxmapline.
    const std::vector<bad> cases = {
        {"x X \"TeXBase1Encoding ReEncodeFont <8r.enc", "not closed"},
        {"x X <", "with no file name"},
        {"x X <x.pfb <<", "with no file name"},
        {"x X <[   ", "with no file name"},
        {"x X < \"E ReEncodeFont\"", "not by a file name"},
        {"x X < <x.pfb", "not by a file name"},
        {"x X \"SlantFont\" <x.pfb", "SlantFont with no number"},
        {"x X \"E SlantFont\" <x.pfb", "needs a number before it, not 'E'"},
        {"x X \"1.2.3 ExtendFont\" <x.pfb", "not '1.2.3'"},
        {"x X \". ExtendFont\" <x.pfb", "not '.'"},
        {"x X \"- SlantFont\" <x.pfb", "not '-'"},
        {"x X \"1e SlantFont\" <x.pfb", "not '1e'"},
        {"x X \"1e999 ExtendFont\" <x.pfb", "not '1e999'"},
        {"x X \"0 ExtendFont\" <x.pfb", "zero or outside"},
        {"x X \"3 ExtendFont\" <x.pfb", "zero or outside"},
        {"x X \"1.5 SlantFont\" <x.pfb", "outside -1..1"},
        {"x X \".1 SlantFont .2 SlantFont\" <x.pfb", "SlantFont given twice"},
        {"x X \"ReEncodeFont\" <x.pfb", "needs the name of an encoding"},
        {"x X \".5 ReEncodeFont\" <x.pfb", "not '.5'"},
        {"x X \"/E ReEncodeFont\" <x.pfb", "not '/E'"},
        {"x X \"E ReEncodeFont F ReEncodeFont\" <x.pfb", "ReEncodeFont given twice"},
        {"x X <a.enc <b.enc <x.pfb", "two encoding files"},
        {"x X <a.pfb <b.pfa", "two font files"},
        {"x X <a.pro <b.pro", "neither is .pfa or .pfb"},
        {"x X Y <x.pfb", "a third name 'Y'"},
        {"<x.pfb \"E ReEncodeFont\"", "no TFM name"},
        {"x\"E ReEncodeFont\" <x.pfb", "may not hold"},
        {"x X<x.pfb", "may not hold"},
        {"x X <x.pfb\"code\"", "not by a file name"},
        {std::string("x X\0 <x.pfb", 11), "control character 0x00 in column 4"},
        {"x X \x1b <x.pfb", "control character 0x1b"},
        {"x " + std::string(fontkit::maxmapname + 1, 'n'), "a name longer than 255"},
        {"x X <" + std::string(fontkit::maxmapname + 1, 'n'), "a file name longer"},
        {"x X \"" + std::string(fontkit::maxmapname + 1, 'n') + "\"", "a word of the PostScript"},
        {"x X \"" + std::string(fontkit::maxmapline, ' ') + "\"", "line longer than 65536"},
    };
    for (const bad &c : cases) {
        mapentry e;
        // A bad line must leave the entry reset. The name set here shows that parsemapline cleared
        // it, and did not merely leave an empty entry alone.
        e.tfmname = "stale";
        std::string err;
        EXPECT_EQ(fontkit::parsemapline(c.line, e, err), mapline::bad) << c.line;
        // The line is cut for the failure text because some of the cases are hundreds or thousands
        // of characters long.
        EXPECT_NE(err.find(c.message), std::string::npos)
            << firstline(c.line).substr(0, 80) << ": [" << err << "]";
        EXPECT_TRUE(e.tfmname.empty()) << c.line;
    }
}

TEST(MapFile, ReadsEntriesAndWarnsWithLineNumbers) {
    const std::string text = "% psfonts.map of a test\n"
                             "ptmr8r NimbusRomNo9L-Regu \"TeXBase1Encoding ReEncodeFont\" "
                             "<8r.enc <utmr8a.pfb\r\n"
                             "\n"
                             "psyr StandardSymL <usyr.pfb\n"
                             "ptmr8r Other <other.pfb\n"          // line 5: defined again
                             "bad X <\n"                          // line 6
                             "  indented X <x.pfb\n"              // line 7: dvips skips it
                             "   % an indented comment\n"         // no warning
                             "outline X \"/PaintType 2 store\"\n" // line 9
                             "psyr Again <usyr.pfb";              // line 10, no line end
    std::map<std::string, mapentry> entries;
    std::vector<std::string> warnings;
    fontkit::readmap(text, entries, warnings);
    // Checked before the lookups below, since operator[] on a map adds an empty entry for a name
    // that is not there. The three are ptmr8r, psyr and outline; outline keeps its entry although
    // its code draws a warning.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["ptmr8r"].psname, "NimbusRomNo9L-Regu"); // the first definition stands
    EXPECT_EQ(entries["ptmr8r"].encfile, "8r.enc");
    EXPECT_EQ(entries["psyr"].psname, "StandardSymL");
    EXPECT_EQ(entries["outline"].othercode, "/PaintType 2 store");
    const std::vector<std::string> want = {
        "line 5: 'ptmr8r' defined again; the definition of line 2 stands",
        "line 6: '<' with no file name after it; the line is ignored",
        "line 7: begins with a blank, so it is ignored (as dvips ignores it)",
        "line 9: PostScript code for 'outline' that a raster font does not apply: "
        "'/PaintType 2 store'",
        "line 10: 'psyr' defined again; the definition of line 4 stands",
    };
    EXPECT_EQ(warnings, want);

    // Read on top of what is there, the names already known stand too.
    warnings.clear();
    fontkit::readmap("psyr Third <usyr.pfb\n", entries, warnings);
    EXPECT_EQ(entries["psyr"].psname, "StandardSymL");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "line 1: 'psyr' defined again; the definition read before stands");
}

// A damaged line is kept under the name it begins with, so a reader can tell
// a font whose line is damaged from one the map lacks; a name read before
// keeps its entry and gets no such line.
TEST(MapFile, DamagedLinesAreKeptUnderTheirTfmName) {
    // Both lines of ptmb8r are damaged in different ways, so the line number in the kept message
    // shows which of them was kept.
    const std::string text = "psyr StandardSymL <usyr.pfb\n"
                             "ptmb8r X \"unclosed <utmb8a.pfb\n" // line 2
                             "psyr Y <\n"                        // line 3: psyr read before
                             "  \n"
                             "ptmb8r Z <\n"; // line 5: the first damaged line stands
    std::map<std::string, mapentry> entries;
    std::vector<std::string> warnings;
    std::map<std::string, std::string> bad;
    // The last argument is optional; the other calls of readmap that leave it out get the damaged
    // lines as warnings and nothing more.
    fontkit::readmap(text, entries, warnings, &bad);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(bad.size(), 1u);
    ASSERT_TRUE(bad.count("ptmb8r"));
    EXPECT_TRUE(bad["ptmb8r"].starts_with("line 2: ")) << bad["ptmb8r"];
    EXPECT_EQ(warnings.size(), 3u);
}

TEST(MapFile, WarningsStopAtTheirLimit) {
    std::string text;
    for (int i = 0; i < 250; ++i)
        text += "x X <\n";
    std::map<std::string, mapentry> entries;
    std::vector<std::string> warnings;
    fontkit::readmap(text, entries, warnings);
    EXPECT_TRUE(entries.empty());
    // One more than the limit, because the last place is taken by a line that counts the rest: of
    // 250 bad lines the first 100 are reported, and 250 - 100 = 150 go into the count.
    ASSERT_EQ(warnings.size(), fontkit::maxmapwarnings + 1);
    EXPECT_EQ(warnings[fontkit::maxmapwarnings - 1].rfind("line 100: ", 0), 0u);
    EXPECT_EQ(warnings.back(), "150 more warnings");
}

// dvips, given a map file that defines a TFM name twice, uses the first
// definition; readmap keeps the same one. (cmr10 as a resident font needs no
// font file: the PostScript name shows in dvips's output.)
TEST(MapFile, ATfmNameDefinedTwiceKeepsTheDefinitionDvipsUses) {
    if (!testlib::findprogram("tex") || !testlib::findprogram("dvips"))
        GTEST_SKIP() << "no tex or dvips";
    testlib::tempdir dir;
    const std::string map = "cmr10 FirstName\ncmr10 SecondName\n";
    std::ofstream(dir / "twice.map") << map;
    std::ofstream(dir / "t.tex") << "\\font\\x=cmr10 \\x A\\bye\n";
    // In nonstopmode TeX does not wait for an answer when it meets an error, so the test cannot
    // hang there.
    const auto tex = testlib::runprogram({"tex", "-interaction=nonstopmode", "t.tex"}, dir.path());
    ASSERT_EQ(tex.status, 0) << tex.output;
    // The -u option gives dvips the test's map in place of its configured ones, so that an
    // installed line for cmr10 cannot decide the result.
    const auto dvips =
        testlib::runprogram({"dvips", "-q", "-u", "twice.map", "-o", "t.ps", "t.dvi"}, dir.path());
    ASSERT_EQ(dvips.status, 0) << dvips.output;
    const std::string ps = support::readtext((dir / "t.ps").string());
    EXPECT_NE(ps.find("/FirstName"), std::string::npos);
    // Both searches are needed: the first shows that the map was used at all, this one that the
    // second definition left no trace.
    EXPECT_EQ(ps.find("SecondName"), std::string::npos);

    std::map<std::string, mapentry> entries;
    std::vector<std::string> warnings;
    fontkit::readmap(map, entries, warnings);
    EXPECT_EQ(entries["cmr10"].psname, "FirstName");
    // The one warning is for the second definition, which is dropped but not in silence.
    EXPECT_EQ(warnings.size(), 1u);
}

// grep's count of the lines of a file that match a pattern.
long grepcount(const std::vector<std::string> &args, const std::string &path) {
    testlib::tempdir dir;
    std::vector<std::string> argv = {"grep", "-c"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    const auto r = testlib::runprogram(argv, dir.path());
    // grep exits with 1 when no line matches and still prints 0, so 1 is a valid count here. A
    // higher status is an error and gives -1, which no count of lines can equal.
    return r.status <= 1 ? std::stol(r.output) : -1;
}

// The index gives for each name what readmap gives: its first entry, else
// its first bad line, else nothing; for the installed map file too.
void expectindexagrees(const std::string &text, const std::set<std::string> &names) {
    std::map<std::string, mapentry> entries;
    std::map<std::string, std::string> bad;
    std::vector<std::string> warnings;
    fontkit::readmap(text, entries, warnings, &bad);
    const fontkit::mapindex index(text);
    std::set<std::string> all = names;
    for (const auto &[n, e] : entries)
        all.insert(n);
    for (const auto &[n, why] : bad)
        all.insert(n);
    for (const std::string &n : all) {
        SCOPED_TRACE(n);
        mapentry e;
        std::string err;
        const mapline k = index.lookup(n, e, err);
        // The entry is looked for first because a good line wins over a damaged one of the same
        // name, even when the damaged one comes first, as for badfirst in the test below. A name
        // with damaged lines alone must give the very message that readmap kept.
        if (auto it = entries.find(n); it != entries.end()) {
            ASSERT_EQ(k, mapline::entry) << err;
            EXPECT_EQ(e.psname, it->second.psname);
            EXPECT_EQ(e.fontfile, it->second.fontfile);
            EXPECT_EQ(e.encfile, it->second.encfile);
            // Compared exactly, without a tolerance, since both values are read from the same
            // digits.
            EXPECT_EQ(e.slant, it->second.slant);
        } else if (auto b = bad.find(n); b != bad.end()) {
            ASSERT_EQ(k, mapline::bad);
            EXPECT_EQ(err, b->second);
        } else {
            // A name without an entry or a damaged line gives blank, the result that parsemapline
            // gives for a comment.
            EXPECT_EQ(k, mapline::blank);
        }
    }
}

TEST(MapIndex, EachNameGivesWhatTheWholeReadingGives) {
    // The lines try what a search for a name at the start of a line could miss: a name after code
    // or after a file, a last line with no line end, a CR LF. The names passed in must find
    // nothing: one from an indented line, one that is absent, a PostScript name, and "ptmr", which
    // is the beginning of ptmr8r.
    expectindexagrees("% comment\n"
                      "ptmr8r Times-Roman \"TeXBase1Encoding ReEncodeFont\" <8r.enc <utmr8a.pfb\n"
                      "twice A <a.pfb\n"
                      "twice B <b.pfb\n"
                      "badfirst <\n"
                      "badfirst Good <good.pfb\n"
                      "goodfirst Good <good.pfb\n"
                      "goodfirst \"unclosed\n"
                      "onlybad \"unclosed\n"
                      "onlybad <\n"
                      " indented Indented <i.pfb\n"
                      "\"0.167 SlantFont\" codefirst Slanted <s.pfb\n"
                      "<f.pfb filefirst File\n"
                      "crlf CrLf <c.pfb\r\n"
                      "cut Cut <cut.pfb",
                      {"indented", "absent", "Times-Roman", "ptmr"});
}

TEST(MapIndex, InstalledMapAgreesWithTheWholeReading) {
    const std::string path = testlib::kpsewhich("psfonts.map");
    if (path.empty())
        GTEST_SKIP() << "no psfonts.map installed";
    // No extra names are given, so the names compared are those that readmap finds in the file.
    expectindexagrees(support::readtext(path), {});
}

// Every line of the installed maps is read, and what it holds agrees with
// counts grep makes of the text: the entries are the lines that are not
// comments, and the re-encoded, slanted and extended fonts the lines naming
// the operators.
TEST(MapFile, InstalledMapsReadWholeAndAgreeWithGrep) {
    int maps = 0;
    for (const char *name : {"psfonts.map", "pdftex.map"}) {
        const std::string path = testlib::kpsewhich(name);
        if (path.empty())
            continue;
        ++maps;
        SCOPED_TRACE(path);
        const std::string text = support::readtext(path);
        ASSERT_FALSE(text.empty());
        std::istringstream in(text);
        std::string line;
        long lines = 0, entries = 0, reencoded = 0, slanted = 0, extended = 0;
        std::set<std::string> encodings;
        while (std::getline(in, line)) {
            ++lines;
            mapentry e;
            std::string err;
            const mapline k = fontkit::parsemapline(line, e, err);
            ASSERT_NE(k, mapline::bad) << "line " << lines << ": " << line << ": " << err;
            if (k != mapline::entry)
                continue;
            ++entries;
            // These three add 1 for a line whose value differs from the default. They can equal
            // grep's counts when no line gives a neutral number, such as "1 ExtendFont", and no
            // comment names an operator, as grep counts both.
            reencoded += !e.reencode.empty();
            slanted += e.slant != 0;
            extended += e.extend != 1;
            // Lines without an encoding are passed over, or the set would hold an empty name that
            // grep does not list.
            if (!e.encfile.empty())
                encodings.insert(e.encfile);
            EXPECT_TRUE(e.othercode.empty()) << line;
        }
        // The pattern "^" matches any line, an empty one too, and grep counts a last line that has
        // no line end, as getline does.
        EXPECT_EQ(lines, grepcount({"^"}, path));
        // With -v these are the lines that are neither empty nor begin with a comment sign, a
        // blank or a tab. The tab is put into the pattern by C++, because a bracket expression of
        // grep does not read \t as one.
        EXPECT_EQ(entries, grepcount({"-v", "-E", "^([%#*; \t]|$)"}, path));
        EXPECT_EQ(reencoded, grepcount({"ReEncodeFont"}, path));
        EXPECT_EQ(slanted, grepcount({"SlantFont"}, path));
        EXPECT_EQ(extended, grepcount({"ExtendFont"}, path));
        // The distinct encoding files, as grep -o lists the words ("<8r.enc",
        // "<[8r.enc", and "< 8r.enc", which dvips reads too).
        testlib::tempdir dir;
        const auto r =
            testlib::runprogram({"grep", "-o", "-E", "<\\[? *[^ <\\[]+\\.enc", path}, dir.path());
        std::set<std::string> grepped;
        std::istringstream words(r.output);
        for (std::string w; std::getline(words, w);)
            grepped.insert(w.substr(w.find_first_not_of("<[ ")));
        EXPECT_EQ(encodings, grepped);
        // The TeX Live of this machine, counted by hand when this was written.
        if (lines == 1252) {
            EXPECT_EQ(entries, 1213);
            EXPECT_EQ(reencoded, 896);
            EXPECT_EQ(slanted, 73);
            EXPECT_EQ(extended, 17);
            EXPECT_EQ(encodings.size(), 23u);
        }

        std::map<std::string, mapentry> all;
        std::vector<std::string> warnings;
        fontkit::readmap(text, all, warnings);
        // The map holds one entry for each name, so the two numbers are equal when no name is
        // defined twice in the file.
        EXPECT_EQ(static_cast<long>(all.size()), entries);
        // The message is built when the check fails, and then there is a first warning to show;
        // front() is not reached on an empty list.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        if (all.count("ptmro8r")) {
            const mapentry &e = all["ptmro8r"];
            EXPECT_EQ(e.encfile, "8r.enc");
            EXPECT_EQ(e.reencode, "TeXBase1Encoding");
            EXPECT_DOUBLE_EQ(e.slant, .167);
        }
    }
    // A machine may have one of the two maps and not the other, so the test is skipped when
    // neither was found.
    if (maps == 0)
        GTEST_SKIP() << "kpsewhich finds no psfonts.map or pdftex.map";
}

} // namespace
