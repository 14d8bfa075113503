// The font substitution file: its two line forms, comments and bad lines,
// where it is looked for, and substitution off for the rest of the run when
// there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <set>
#include <sys/stat.h>

#include "driver/diag.h"
#include "driver/settings.h"
#include "fonts/fonts.h"
#include "fonts/fontsearch.h"
#include "support/fonttest.h"
#include "testlib/pkwriter.h"

using namespace fonttest;

namespace {

// Each glyph marks one installed file in the first test: A is cmr12 at 200, B is cmr12 at 174 and
// C is cmbx10 at 174. The glyph on the page thus tells both the substitute and its magnification.
const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};
const std::vector<std::string> GLYPH_B = {"####.", "#...#", "####.", "#...#", "####."};
const std::vector<std::string> GLYPH_C = {".####", "#....", "#....", "#....", ".####"};

void install(const std::string &path, const std::vector<std::string> &g) {
    testlib::pkwriter w;
    w.character(testlib::pkchar('A', g, 0, 4, tfm_px(7), 7));
    support::writefile(path, w.finish());
}

// m is the magnification the search had reached when a line applied, not that of the substitute:
// cmr12 taken from fonts/200 for 868 is still reported with 868.
std::string substituting(const std::string &by, int m = 868) {
    return warning("Substituting font file [cmr10 [mag 868]] by [" + by + " [mag " +
                   std::to_string(m) + "]]");
}

std::string badline(int line, const std::string &text, const std::string &file = "doc.sub") {
    return warning("fontsub():  Bad font substitution at line " + std::to_string(line) +
                   " in file [" + file + "]: [" + text + "]");
}

// No substitution message precedes this, so a substitute whose name is too long or has no file is
// passed over as silently as a line for another font.
const std::string NOTFOUND =
    warning("Font file [cmr10 [mag 868]] could not be opened; 0 font files are "
            "open\nProceeding with zero size characters for this font");

TEST(FontSubstitution, LineForms) {
    // cmr10 itself exists nowhere.
    struct {
        std::string text;
        std::string console;
        const std::vector<std::string> *glyph;
    } cases[] = {
        {"cmr10.868 -> cmr12.1000\n", substituting("fonts/200/cmr12.pk"), &GLYPH_A},
        {"cmr10 868 -> cmr12 1000\n", substituting("fonts/200/cmr12.pk"), &GLYPH_A},
        {"cmr10 868 -> cmr12 0\n", substituting("fonts/174/cmr12.pk"), &GLYPH_B},
        {"CMR10 -> cmbx10\n", substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        {"  cmr10\t->\tcmr12   % the design size\n", substituting("fonts/174/cmr12.pk"), &GLYPH_B},
        {"cmr10 -> cmbx10\ncmr10 -> cmr12\n", substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        // A four-item line applies only at its magnification: found when
        // the search reaches 1000, after the nearer ones.
        {"cmr10.1000 -> cmr12.1000\n", substituting("fonts/200/cmr12.pk", 1000), &GLYPH_A},
        {"cmr10 868 -> cmr12\ncmr10 -> cmbx10\n",
         badline(1, "cmr10 868 -> cmr12") + substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        {"% substitutions\n\n \t \r\nfoo.bar\ncmr10 -> cmbx10 % bold\n",
         badline(4, "foo bar") + substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        // A line of more than 256 characters before its comment is one bad
        // line, shown by its first 256; a long comment is only a comment.
        {"xxx" + std::string(297, 'x') + "\ncmr10 -> cmbx10\n",
         badline(1, std::string(256, 'x')) + substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        {"cmr10 -> cmbx10 %" + std::string(1000, 'c') + "\n", substituting("fonts/174/cmbx10.pk"),
         &GLYPH_C},
        {"cmr10 -> " + std::string(247, 'n') + "\r\n", NOTFOUND, nullptr},
        {"cmr10 -> " + std::string(248, 'n') + "\r\n",
         badline(1, "cmr10 -> " + std::string(247, 'n')) + NOTFOUND, nullptr},
        // A bad line is reported once for the DVI file, at the first lookup
        // that passes it; one after the line that applies is never passed.
        {"foo.bar\ncmr10.1000 -> cmr12.1000\n",
         badline(1, "foo bar") + substituting("fonts/200/cmr12.pk", 1000), &GLYPH_A},
        {"cmr10 -> cmbx10\nfoo.bar\n", substituting("fonts/174/cmbx10.pk"), &GLYPH_C},
        {"foo.bar\ncmr10 -> nofont\nbar.baz\n", badline(1, "foo bar") + NOTFOUND, nullptr},
        {"foo.bar\ncmr10.1000 -> nofont.1000\nbar.baz\n",
         badline(1, "foo bar") + badline(3, "bar baz") + NOTFOUND, nullptr},
        {"cmr10 -> " + std::string(200, 'n') + "\n", NOTFOUND, nullptr},
        {"cmr10 -> nofont\n", NOTFOUND, nullptr},
        {"cmr9 -> cmr12\n", NOTFOUND, nullptr},
    };
    for (auto &c : cases) {
        support::workdir dir;
        install("fonts/200/cmr12.pk", GLYPH_A);
        install("fonts/174/cmr12.pk", GLYPH_B);
        install("fonts/174/cmbx10.pk", GLYPH_C);
        support::writetext("doc.sub", c.text);
        auto p = print(doc("cmr10", {'A'}));
        ASSERT_EQ(p.r.code, 0) << c.text << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, c.console) << c.text;
        if (c.glyph)
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(*c.glyph)) << c.text;
        else
            EXPECT_EQ(p.page().inkcount(), 0u) << c.text;
    }
}

// The places are tried in this order: the name given with -f, the DVI file's own stem,
// texfonts.sub here, then texfonts.sub under TEXINPUTS. The cases before the last also install
// files from later places, which must be left alone.
TEST(FontSubstitution, WhereTheFileIsLookedFor) {
    struct {
        const char *what;
        std::vector<std::string> files; // each names its own substitute
        std::vector<std::string> args;
        std::string dvi;
        std::string used;
    } cases[] = {
        {"-f names it", {"my.sub", "doc.sub", "texfonts.sub"}, {"-fmy.sub"}, "doc.dvi", "my.sub"},
        {"-f alone: the DVI file's own", {"doc.sub", "texfonts.sub"}, {"-f"}, "doc.dvi", "doc.sub"},
        {"the DVI file's directory and stem",
         {"d/doc.sub", "doc.sub", "texfonts.sub"},
         {},
         "d/doc.dvi",
         "d/doc.sub"},
        {"texfonts.sub in the current directory",
         {"texfonts.sub", "inputs/texfonts.sub"},
         {},
         "doc.dvi",
         "texfonts.sub"},
        {"texfonts.sub under TEXINPUTS",
         {"inputs/texfonts.sub"},
         {},
         "doc.dvi",
         "inputs/texfonts.sub"},
    };
    for (auto &c : cases) {
        support::workdir dir;
        for (size_t i = 0; i < c.files.size(); ++i) {
            // File i names the substitute s followed by i, so the message shows which of the files
            // was read.
            support::writetext(c.files[i], "cmr10 -> s" + std::to_string(i) + "\n");
            install("fonts/174/s" + std::to_string(i) + ".pk", GLYPH_A);
        }
        support::writefile(c.dvi, doc("cmr10", {'A'}));
        std::vector<std::string> args = {"-q", "-l", "-d8", "-eTEXFONTS=fonts/",
                                         "-eTEXINPUTS=inputs/"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.dvi);
        auto r = harness::run(args);
        ASSERT_EQ(r.code, 0) << c.what << "\n" << r.console;
        EXPECT_TRUE(has(r.console, "%Open [" + c.used + "] mode [r]--[OK]\r\n")) << c.what << "\n"
                                                                                 << r.console;
        // Font files are opened with rb, so they do not count here: one substitution file is read
        // and no second one is opened.
        EXPECT_EQ(count(r.console, "mode [r]--[OK]"), 1u) << c.what;
        // The search cannot miss, because used repeats one of the names in files; the index is the
        // number of the expected substitute.
        size_t i = std::find(c.files.begin(), c.files.end(), c.used) - c.files.begin();
        EXPECT_TRUE(has(r.console, substituting("fonts/174/s" + std::to_string(i) + ".pk")))
            << c.what;
    }
}

TEST(FontSubstitution, TheFirstDviFileNamesItForTheRun) {
    support::workdir dir;
    install("fonts/174/s.pk", GLYPH_A);
    support::writetext("a.sub", "cmr10 -> s\n");
    support::writetext("b.sub", "cmr10 -> nofont\n");
    // a.dvi finds its font directly, yet it fixes the name a.sub for the run. If b.dvi brought in
    // b.sub, cmr10 would be sent to nofont and the message below would be missing.
    support::writefile("a.dvi", doc("s", {'A'})); // needs no substitution
    support::writefile("b.dvi", doc("cmr10", {'A'}));
    auto r = harness::run({"-q", "-l", "-eTEXFONTS=fonts/", "a.dvi", "b.dvi"});
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(r.console, substituting("fonts/174/s.pk"));
}

// The file is read again for each DVI file, so a bad line is reported once
// in each, however many lookups pass it (here those of every magnification
// nearer than the one the substitution names).
TEST(FontSubstitution, ReadOnceForEachDviFile) {
    support::workdir dir;
    install("fonts/200/cmr12.pk", GLYPH_A);
    support::writetext("doc.sub", "foo.bar\ncmr10.1000 -> cmr12.1000\n");
    support::writefile("a.dvi", doc("cmr10", {'A'}));
    support::writefile("b.dvi", doc("cmr10", {'A'}));
    auto r = harness::run({"-q", "-l", "-fdoc.sub", "-eTEXFONTS=fonts/", "a.dvi", "b.dvi"});
    ASSERT_EQ(r.code, 0) << r.console;
    const std::string once = badline(1, "foo bar") + substituting("fonts/200/cmr12.pk", 1000);
    EXPECT_EQ(r.console, once + once);
}

// Whatever the file holds, each of its lines is reported at most once for a
// DVI file, however many lookups pass it: a megabyte of garbage on one line
// is one bad line, and a DVI file named by -f by mistake gives one warning
// for each of its lines that reads as one.
TEST(FontSubstitution, AnyFileGivesEachBadLineOnce) {
    support::workdir dir;
    std::string garbage(1 << 20, 'g');
    for (size_t i = 0; i < garbage.size(); i += 7)
        garbage[i] = ' ';
    testlib::dviwriter d;
    for (uint32_t k = 0; k < 20; ++k) {
        testlib::dvifont f;
        f.k = k;
        f.name = "missing" + std::to_string(k);
        d.fntdef(f);
    }
    d.bop(1);
    d.special("a special\nof two lines.");
    d.eop();
    const testlib::bytevector dvi = d.finish();
    support::writefile("doc.dvi", dvi);
    for (const std::string &sub : {garbage, garbage + "\n" + garbage + "\n", std::string()}) {
        std::string args = "-fdoc.sub";
        if (sub.empty())
            args = "-fdoc.dvi"; // the DVI file itself
        else
            support::writetext("doc.sub", sub);
        auto r = harness::run({"-q", "-l", args, "-eTEXFONTS=fonts/", "doc.dvi"});
        ASSERT_EQ(r.code, 0) << args;
        std::set<std::string> lines;
        size_t reports = 0;
        const std::string head = "Bad font substitution at line ";
        for (size_t at = r.console.find(head); at != std::string::npos;
             at = r.console.find(head, at + 1), ++reports)
            lines.insert(r.console.substr(at + head.size(), r.console.find(' ', at + head.size())));
        EXPECT_EQ(lines.size(), reports) << args;
        const std::string text = sub.empty() ? std::string(dvi.begin(), dvi.end()) : sub;
        const size_t physical =
            std::count(text.begin(), text.end(), '\n') + (text.back() != '\n' ? 1 : 0);
        EXPECT_GE(reports, 1u) << args;
        EXPECT_LE(reports, physical) << args;
        EXPECT_LT(r.console.size(), 40000u) << args;
    }
}

// The lines kept of the file are bounded, so that -f naming some huge file
// by mistake cannot take the memory: the 100000th substitution or bad line
// is the last kept, and the rest of the file is ignored with a warning.
TEST(FontSubstitution, AtMost100000LinesAreKept) {
    for (int before : {99999, 100000}) {
        support::workdir dir;
        install("fonts/174/cmbx10.pk", GLYPH_C);
        std::string text = "% many\n\n";
        for (int i = 0; i < before; ++i)
            text += i % 2 ? "other -> font\n" : "other.868 -> font.1000\n";
        support::writetext("doc.sub", text + "cmr10 -> cmbx10\n");
        auto p = print(doc("cmr10", {'A'}));
        ASSERT_EQ(p.r.code, 0) << p.r.console.substr(0, 1000);
        if (before < 100000)
            EXPECT_EQ(p.r.console, substituting("fonts/174/cmbx10.pk"));
        else
            EXPECT_EQ(p.r.console, warning("fontsub():  More than 100000 lines in file "
                                           "[doc.sub]: the rest of it is ignored") +
                                       NOTFOUND);
    }
}

// The file is read once and looked up by name; a plain version scans its
// lines from the start at every lookup, as the file was read before, and
// reports each bad line it passes the first time. On random files and
// random lookups both give the same substitutes and the same warnings.
TEST(FontSubstitution, TheTableAnswersLikeAScanOfTheFile) {
    struct found {
        bool ok = false;
        std::string name;
        int16_t mag = 0;
        bool operator==(const found &) const = default;
    };
    struct plainfile {
        std::vector<std::string> lines;
        std::set<size_t> reported;
        found lookup(const std::string &name, int m, std::string &warnings) {
            for (size_t i = 0; i < lines.size(); ++i) {
                std::string cut =
                    lines[i].substr(0, lines[i].find_first_of(std::string("%\r\0", 3)));
                std::replace(cut.begin(), cut.end(), '.', ' ');
                char from[300], to[300];
                int mag = 0, tomag = 0, n = 1;
                if (cut.size() <= 256) {
                    n = std::sscanf(cut.c_str(), " %299s %d -> %299s %d", from, &mag, to, &tomag);
                    if (n == 4 && mag != m)
                        continue;
                    if (n != 4 && (n = std::sscanf(cut.c_str(), " %299s -> %299s", from, to)) == 2)
                        tomag = 0;
                }
                if (n == 4 || n == 2) {
                    std::string a = from, b = name;
                    for (std::string *t : {&a, &b})
                        for (char &c : *t)
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    if (a == b)
                        return {true, to, static_cast<int16_t>(tomag)};
                } else if (n > 0 && reported.insert(i).second) {
                    warnings += "\r\nfontsub():  Bad font substitution at line " +
                                std::to_string(i + 1) + " in file [t.sub]: [" + cut.substr(0, 256) +
                                "]\r\n";
                }
            }
            return {};
        }
    };
    const std::vector<std::string> pieces = {"cmr10 868 -> cmbx10 1000",
                                             "CMR10.1000 -> cmr12.0",
                                             "cmr10 -> cmr9",
                                             "Cmbx10 -> cmr10 % bold",
                                             "cmti10.868 -> cmsl10",
                                             "foo.bar",
                                             "cmr10 868 ->",
                                             "  cmti10\t1000\t->\tcmr10\t868",
                                             "% comment",
                                             "",
                                             " \t ",
                                             "cmbx10 -> cmr10\r",
                                             std::string("cmr10 -> a\0b", 12),
                                             std::string(300, 'x'),
                                             "cmr10 -> cmbx10 %" + std::string(400, 'c'),
                                             "cmti10 868 -> cmr10 868 trailing",
                                             "x" + std::string(255, '.')};
    const std::vector<std::string> names = {"cmr10", "CMBX10", "cmti10", "foo", "cmr9"};
    const int mags[] = {868, 1000, 720};
    std::mt19937 rng(14);
    for (int file = 0; file < 200; ++file) {
        support::workdir dir;
        plainfile plain;
        std::string text;
        for (int n = static_cast<int>(rng() % 12); n > 0; --n) {
            plain.lines.push_back(pieces[rng() % pieces.size()]);
            text += plain.lines.back() + "\n";
        }
        if (rng() % 2 == 0 && !text.empty())
            text.pop_back(); // the last line without its line feed
        support::writetext("t.sub", text);
        setdefaults();
        resetdiag(); // no log: the warnings come without their counter lines
        settings.subarg = "t.sub";
        closesubfile();
        harness::consolecapture con;
        std::string want;
        // Few lookups, or many: a bad line that no lookup passes stays unreported.
        for (int i = static_cast<int>(rng() % 2 ? rng() % 3 + 1 : 30); i > 0; --i) {
            const std::string &name = names[rng() % names.size()];
            const int m = mags[rng() % 3];
            found got;
            got.ok = fontsub(got.name, got.mag, name, m);
            const found expect = plain.lookup(name, m, want);
            ASSERT_EQ(got, expect) << text << name << m;
        }
        EXPECT_EQ(con.text(), want) << text;
        closesubfile();
    }
}

TEST(FontSubstitution, OffForTheRestOfTheRunWhenNoneOpens) {
    support::workdir dir;
    testlib::dviwriter d;
    testlib::dvifont x, y;
    x.k = 1;
    x.name = "x";
    y.k = 2;
    y.name = "y";
    d.fntdef(x);
    d.fntdef(y);
    d.bop(1);
    d.eop();
    auto file = d.finish();
    support::writefile("a.dvi", file);
    support::writefile("b.dvi", file);
    auto r = harness::run(
        {"-q", "-l", "-d16", "-eTEXFONTS=fonts/", "-eTEXINPUTS=inputs/", "a.dvi", "b.dvi"});
    ASSERT_EQ(r.code, 0) << r.console;
    // Four fonts searched at 99 magnifications each; the three files tried once.
    EXPECT_EQ(count(r.console, "could not be opened; 0 font files are open"), 4u);
    EXPECT_EQ(count(r.console, "mode [r]--[FAILED]"), 3u);
    EXPECT_TRUE(has(
        r.console, "%Open [a.sub] mode [r]--[FAILED]\r\n%Open [texfonts.sub] mode [r]--[FAILED]\r\n"
                   "%Open [inputs/texfonts.sub] mode [r]--[FAILED]\r\n"));
}

// A device or FIFO named as the substitution file is no substitution file:
// /dev/zero would never end and a FIFO without a writer would block.
TEST(FontSubstitution, OnlyARegularFileIsRead) {
    support::workdir dir;
    ASSERT_EQ(mkfifo("pipe.sub", 0600), 0);
    for (const char *sub : {"/dev/zero", "pipe.sub", "."}) {
        testlib::dviwriter d;
        testlib::dvifont x;
        x.name = "x";
        d.fntdef(x);
        d.bop(1);
        d.eop();
        support::writefile("a.dvi", d.finish());
        auto r = harness::run({"-q", "-l", "-d16", std::string("-f") + sub, "-eTEXFONTS=fonts/",
                               "-eTEXINPUTS=inputs/", "a.dvi"});
        ASSERT_EQ(r.code, 0) << r.console;
        EXPECT_TRUE(has(r.console, std::string("%Open [") + sub + "] mode [r]--[FAILED]"))
            << sub << "\n"
            << r.console;
    }
}

} // namespace
