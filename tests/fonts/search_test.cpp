// Finding a font's file: names by format order, nearest legal
// magnifications, fonts with an area, fonts found nowhere, files that are no
// font, and whole-file buffering.
#include <gtest/gtest.h>

#include <regex>

#include "fonts/fonts.h"
#include "support/fonttest.h"
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"
#include "testlib/pxlwriter.h"

using namespace fonttest;
using testlib::bytevector;

namespace {

// The three glyphs have different shapes and ink, 14, 16 and 11 pixels, so the page shows which
// file was read.
const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};
const std::vector<std::string> GLYPH_B = {"####.", "#...#", "####.", "#...#", "####."};
const std::vector<std::string> GLYPH_C = {".####", "#....", "#....", "#....", ".####"};

// A font file of one character, 5 by 5 with a width of 7 pixels. gf() and pxl() below build the
// same in their formats, always for 'A'.
bytevector pk(const std::vector<std::string> &g, uint32_t code = 'A') {
    testlib::pkwriter w;
    w.character(testlib::pkchar(code, g, 0, 4, tfm_px(7), 7));
    return w.finish();
}

bytevector gf(const std::vector<std::string> &g) {
    testlib::gfwriter w;
    w.character(testlib::gfchar('A', g, 0, 4, tfm_px(7), 7));
    return w.finish();
}

bytevector pxl(const std::vector<std::string> &g) {
    testlib::pxlwriter w;
    w.character(testlib::pxlglyph('A', g, 0, 4, tfm_px(7)));
    return w.finish();
}

// The open traces of font files, one per line without the line end.
std::vector<std::string> fontopens(const std::string &console) {
    // Other opens, such as those of the substitution files, are traced in the same form, so the
    // lines are picked by the font extensions.
    std::vector<std::string> lines;
    for (size_t at = console.find("%Open ["); at != std::string::npos;
         at = console.find("%Open [", at + 1)) {
        // Stops before the line end, so the result can be compared with ok() and failed().
        std::string line = console.substr(at, console.find("\r\n", at) - at);
        if (line.find(".pk]") != std::string::npos || line.find(".gf]") != std::string::npos ||
            line.find(".pxl]") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

std::string ok(const std::string &path) { return "%Open [" + path + "] mode [rb]--[OK]"; }
std::string failed(const std::string &path) { return "%Open [" + path + "] mode [rb]--[FAILED]"; }

TEST(FontSearch, NearestNeighbourLowerFirstAfterTheSubstitutionFile) {
    support::workdir dir;
    support::writefile("fonts/173/cmr10.pk", pk(GLYPH_A)); // 864, index 43
    support::writefile("fonts/183/cmr10.pk", pk(GLYPH_B)); // 913, index 45
    auto p = print(doc("cmr10", {'A'}), {"-d24"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    // One unbroken piece of the console, so nothing may come between its lines. The wanted
    // magnification is tried in the three formats first, then the substitution files, and after
    // those the neighbours.
    const std::string search =
        "%Open [fonts/174/cmr10.pk] mode [rb]--[FAILED]\r\n"
        "%Open [fonts/174/cmr10.gf] mode [rb]--[FAILED]\r\n"
        "%Open [fonts/868/cmr10.pxl] mode [rb]--[FAILED]\r\n"
        "%Open [doc.sub] mode [r]--[FAILED]\r\n"
        "%Open [texfonts.sub] mode [r]--[FAILED]\r\n"
        "%Open [inputs/texfonts.sub] mode [r]--[FAILED]\r\n"
        "%Open [fonts/173/cmr10.pk] mode [rb]--[OK]\r\n"
        "\r\n"
        "Font file [cmr10 [mag 868]] could not be opened.\n"
        "---using nearest neighbor [fonts/173/cmr10.pk [mag 864]] instead.\r\n"
        "Current TeX page counters: [0]\r\n";
    EXPECT_TRUE(has(p.r.console, search)) << p.r.console;
    // The 864 font holds glyph A and the 913 font glyph B, so this proves that the lower file was
    // also the one read.
    EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A));
}

TEST(FontSearch, ResolutionNumbers) {
    // The result is a fifth of the magnification, rounded to nearest: 868 gives 173.6 and so 174,
    // while 1037 gives 207.4 and so 207.
    const std::pair<int, int> cases[] = {{868, 174}, {1000, 200}, {1037, 207}, {1042, 208},
                                         {864, 173}, {1095, 219}, {167, 33},   {6450, 1290}};
    for (auto [m, res] : cases)
        EXPECT_EQ(fontresolution(m), res) << m;
}

TEST(FontSearch, MagnificationsNameTheDirectory) {
    // The first two cases reach the factor 1.2 in different ways, and 868 * 1.2 = 1041.6 leads to
    // directory 208 for both. For 2000 the plain product would be 1736 and its directory 347, but
    // the font is looked for in 360.
    struct {
        const char *what;
        uint32_t dvimag, scaled;
        std::vector<std::string> args;
        const char *path;
    } cases[] = {
        {"DVI magnification 1200", 1200, 10u << 16, {}, "fonts/208/f.pk"},
        {"scaled to 12 pt", 1000, 12u << 16, {}, "fonts/208/f.pk"},
        {"run magnification 1000", 1000, 10u << 16, {"-m1000"}, "fonts/200/f.pk"},
        {"DVI magnification 2000", 2000, 10u << 16, {}, "fonts/360/f.pk"},
    };
    for (auto &c : cases) {
        support::workdir dir;
        // The one font file in the directory, so a search that starts elsewhere leaves failed
        // opens in the trace.
        support::writefile(c.path, pk(GLYPH_A));
        testlib::dvipre pre;
        pre.mag = c.dvimag;
        testlib::dviwriter d(pre);
        testlib::dvifont f;
        f.name = "f";
        f.scaled = c.scaled;
        d.fntdef(f);
        d.bop(1);
        // The font definition above keeps the default number, which this must match.
        d.fnt(0);
        d.setchar('A');
        d.eop();
        // A copy, because the cases are shared with the loop and the trace option is added to it.
        auto args = c.args;
        args.push_back("-d8");
        auto p = print(d.finish(), args);
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        // Exactly one open: the right directory was the first one tried.
        EXPECT_EQ(fontopens(p.r.console), std::vector<std::string>{ok(c.path)}) << c.what << "\n"
                                                                                << p.r.console;
        EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A)) << c.what;
    }
}

TEST(FontSearch, FontFoundNowhere) {
    support::workdir dir;
    // Just the first font gets a file; the other one is defined and used without any.
    support::writefile("fonts/174/here.pk", pk(GLYPH_A));
    testlib::dviwriter d;
    testlib::dvifont here, gone;
    here.k = 1;
    here.name = "here";
    gone.k = 2;
    gone.name = "gone";
    d.fntdef(here);
    d.fntdef(gone);
    d.bop(1);
    // The working font is used before and after the missing one, which shows that the failed
    // search did not disturb it.
    d.fnt(1);
    d.setchar('A');
    d.fnt(2);
    d.setchar('A');
    d.setchar('B');
    d.fnt(1);
    d.setchar('A');
    d.eop();
    // This option provides the positions that tracedhh() collects from the console.
    auto p = print(d.finish(), {"-d128"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    // One file was open before the search and is open after it.
    EXPECT_EQ(count(p.r.console, "could not be opened"), 1u);
    EXPECT_TRUE(
        has(p.r.console, warning("Font file [gone [mag 868]] could not be opened; 1 font files are "
                                 "open\nProceeding with zero size characters for this font")))
        << p.r.console;
    // The characters of the missing font paint nothing and have width 0.
    EXPECT_EQ(tracedhh(p.r.console), (std::vector<int>{X0, X0 + 7, X0 + 7, X0 + 7}));
    // Two characters of the working font and nothing from the missing one.
    EXPECT_EQ(p.page().inkcount(), 2 * inkof(GLYPH_A));
    // The second 'A' stands 7 pixels on, right after the first, as the two characters between them
    // have no width.
    EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5, 7), art(GLYPH_A));
}

TEST(FontSearch, FormatOrderFromTheFontList) {
    // A case gives the format list, the files that exist, the opens expected first and the glyph
    // that must appear. Lists in lower case are included.
    struct {
        const char *fontlist;
        bool pkfile, gffile, pxlfile;
        std::vector<std::string> opens;        // the first search, up to the file opened
        const std::vector<std::string> *glyph; // null: not found
    } cases[] = {
        {"PK-GF-PXL", true, true, true, {ok("fonts/174/f.pk")}, &GLYPH_A},
        {"gf", true, true, true, {ok("fonts/174/f.gf")}, &GLYPH_B},
        {"GF-PK", true, false, true, {failed("fonts/174/f.gf"), ok("fonts/174/f.pk")}, &GLYPH_A},
        {"PXL-PK", true, true, true, {ok("fonts/868/f.pxl")}, &GLYPH_C},
        {"PXL-PK", true, true, false, {failed("fonts/868/f.pxl"), ok("fonts/174/f.pk")}, &GLYPH_A},
        {"PXL-PK",
         false,
         true,
         false,
         {failed("fonts/868/f.pxl"), failed("fonts/174/f.pk")},
         nullptr},
        {"pxl", true, true, true, {ok("fonts/868/f.pxl")}, &GLYPH_C},
    };
    // PK files hold glyph A, GF files B and PXL files C, so the painted glyph names the format
    // that won.
    for (auto &c : cases) {
        support::workdir dir;
        if (c.pkfile)
            support::writefile("fonts/174/f.pk", pk(GLYPH_A));
        if (c.gffile)
            support::writefile("fonts/174/f.gf", gf(GLYPH_B));
        if (c.pxlfile)
            support::writefile("fonts/868/f.pxl", pxl(GLYPH_C));
        // The format list reaches the run as an environment setting on the command line.
        auto p = print(doc("f", {'A'}), {"-d24", std::string("-eFONTLIST=") + c.fontlist});
        ASSERT_EQ(p.r.code, 0) << c.fontlist << "\n" << p.r.console;
        auto opens = fontopens(p.r.console);
        // Must stop the test when there are too few opens, because the range built next would run
        // past the end of the vector.
        ASSERT_GE(opens.size(), c.opens.size()) << c.fontlist;
        EXPECT_EQ(std::vector<std::string>(opens.begin(),
                                           opens.begin() + static_cast<long>(c.opens.size())),
                  c.opens)
            << c.fontlist;
        if (c.glyph) {
            // The search ends with the file it finds, so there are no opens beyond the expected
            // ones.
            EXPECT_EQ(opens.size(), c.opens.size()) << c.fontlist;
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(*c.glyph)) << c.fontlist;
        } else {
            // Every legal magnification was tried, never in a format left out.
            EXPECT_EQ(opens.size(), 2u * 99u) << c.fontlist;
            // A GF file exists in this case, but GF is not in the list, so it must not even be
            // tried.
            EXPECT_FALSE(has(p.r.console, ".gf]")) << c.fontlist;
            EXPECT_TRUE(has(p.r.console,
                            "Font file [f [mag 868]] could not be opened; 0 font files are open"));
            // A font without a file still gives a page, a blank one, and exit code 0.
            EXPECT_EQ(p.page().inkcount(), 0u);
        }
    }
}

TEST(FontSearch, AnAreaReplacesTheFontDirectory) {
    support::workdir dir;
    // Two candidates with different glyphs. With an area the resolution directory comes first,
    // then the area, and the fonts directory is left out; reading the other file would paint glyph
    // B.
    support::writefile("174/my/x.pk", pk(GLYPH_A));
    support::writefile("fonts/174/my/x.pk", pk(GLYPH_B));
    testlib::dvifont f;
    f.area = "my/";
    f.name = "x";
    auto p = print(doc(f, {'A'}), {"-d24"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_EQ(fontopens(p.r.console), std::vector<std::string>{ok("174/my/x.pk")});
    EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A));
    // Not found: the messages name the area with the font.
    f.name = "y";
    // No file of this name exists in either place, so the search fails and prints the area with
    // the name.
    p = print(doc(f, {'A'}));
    EXPECT_TRUE(
        has(p.r.console, "Font file [my/y [mag 868]] could not be opened; 0 font files are open"));
}

TEST(FontSearch, FilesThatAreNoFontEndTheRun) {
    // A null fatal stands for the general message of reldfont(), which is built in the loop from
    // the path. A null warning means that no reader message is looked for.
    struct {
        const char *what;
        const char *path;
        bytevector file;
        const char *warning; // the reader's own, or null
        const char *fatal;
    } cases[] = {
        {"empty file", "fonts/174/bad.pk", {}, nullptr, nullptr},
        {"247 and neither 89 nor 131",
         "fonts/174/bad.pk",
         {247, 90, 0, 0, 3, 0xE9, 1, 2},
         nullptr,
         nullptr},
        {"text", "fonts/174/bad.pk", {'h', 'e', 'l', 'l', 'o', '\n'}, nullptr, nullptr},
        {"247 89 is read as PK however damaged",
         "fonts/174/bad.pk",
         {247, 89},
         nullptr,
         "skpkspec():  Bad PK font file [fonts/174/bad.pk]"},
        {"247 131 is read as GF",
         "fonts/174/bad.gf",
         {247, 131},
         "readgf():  FSEEK() failed--GF font file may be empty",
         nullptr},
        {"1001 and nothing more",
         "fonts/868/bad.pxl",
         {0, 0, 3, 0xE9},
         "readpxl():  FSEEK() failed--PXL font file may be empty",
         nullptr},
    };
    for (auto &c : cases) {
        support::workdir dir;
        support::writefile(c.path, c.file);
        auto p = print(doc("bad", {'A'}));
        // The damaged PK file ends with a message of its own, the others with that of reldfont(),
        // even where a reader has printed a warning first.
        const std::string fatal = c.fatal ? std::string(c.fatal)
                                          : "reldfont():  Font file [" + std::string(c.path) +
                                                "] is not a valid GF, PK, or PXL file";
        EXPECT_TRUE(hasfatal(p.r, fatal)) << c.what << "\n" << p.r.console;
        if (c.warning) {
            EXPECT_TRUE(has(p.r.console, warning(c.warning))) << c.what;
        }
    }
}

// A PK font of more than 65,535 bytes: the packet length skips padding.
bytevector bigpk(const std::vector<std::string> &g) {
    testlib::pkwriter w;
    auto c = testlib::pkchar('A', g, 0, 4, tfm_px(7), 7);
    // This form has room for the length: two bits in the flag byte and two bytes after it reach
    // 262,143, while two bytes alone stop at 65,535.
    c.form = testlib::pkform::extendedshort;
    const size_t pad = 70000;
    // A PK length counts from the TFM width on. In this form that is 3 bytes of width and 2 each
    // for escapement, width, height and the two offsets, 3 + 5 * 2 = 13, then the raster and here
    // the padding.
    c.packetlength = static_cast<uint32_t>(testlib::pkpack(c.bitmap).bytes.size() + 13 + pad);
    w.character(c);
    // Written after the packet but counted in its length. A reader that stopped at the end of the
    // raster would take these bytes for commands and miss 'B'.
    w.raw(bytevector(pad, 0xFF));
    w.character(testlib::pkchar('B', GLYPH_B, 0, 4, tfm_px(7), 7));
    return w.finish();
}

TEST(FontSearch, WholeFileBufferingReadsAlike) {
    // Seven fonts of all three formats over two pages, so that buffered
    // files are closed to make room and opened again.
    support::workdir dir;
    // Indexed by k % 3: fonts 3 and 6 get A, fonts 1, 4 and 7 get B, fonts 2 and 5 get C.
    const std::vector<std::string> *glyphs[] = {&GLYPH_A, &GLYPH_B, &GLYPH_C};
    testlib::dviwriter d;
    for (uint32_t k = 1; k <= 7; ++k) {
        testlib::dvifont f;
        f.k = k;
        f.name = "f" + std::to_string(k);
        d.fntdef(f);
        const auto &g = *glyphs[k % 3];
        // Must be tested first, since 1 % 3 is 1 and font 1 would otherwise become a PXL file. The
        // rest follow the remainder: 0 is GF, 1 is PXL and 2 is PK.
        if (k == 1)
            support::writefile("fonts/174/f1.pk", bigpk(g));
        else if (k % 3 == 0)
            support::writefile("fonts/174/" + f.name + ".gf", gf(g));
        else if (k % 3 == 1)
            support::writefile("fonts/868/" + f.name + ".pxl", pxl(g));
        else
            support::writefile("fonts/174/" + f.name + ".pk", pk(g));
    }
    for (int page = 1; page <= 2; ++page) {
        d.bop(page);
        // Runs down from the font defined last. The counter is unsigned, but the loop ends when it
        // reaches 0 and so does not wrap.
        for (uint32_t k = 7; k >= 1; --k) {
            d.fnt(k);
            d.setchar('A');
            // Font 1 alone has a 'B', and it lies behind the 70,000 bytes of padding.
            if (k == 1)
                d.setchar('B');
        }
        d.eop();
    }
    auto file = d.finish();
    auto plain = print(file);
    // Read now, because the next run writes the same output file.
    auto plainp18 = support::readfile("doc.p18");
    auto buffered = print(file, {"-a"});
    ASSERT_EQ(plain.r.code, 0) << plain.r.console;
    ASSERT_EQ(buffered.r.code, 0) << buffered.r.console;
    // Buffering must not show: the messages and the output file are the same with and without it.
    EXPECT_EQ(buffered.r.console, plain.r.console);
    EXPECT_EQ(support::readfile("doc.p18"), plainp18);
    // Two pages, and on each one the ink below comes to 4 * 16 + 2 * 14 + 2 * 11 = 114 pixels.
    EXPECT_EQ(plain.pages.size(), 2u);
    // Fonts 7, 4 and 1 draw B, and so does character B of font 1; 6 and 3
    // draw A, 5 and 2 draw C.
    for (auto &pg : plain.pages)
        EXPECT_EQ(pg.bitmap.inkcount(),
                  4 * inkof(GLYPH_B) + 2 * inkof(GLYPH_A) + 2 * inkof(GLYPH_C));

    auto traced = print(file, {"-a", "-d64"});
    ASSERT_EQ(traced.r.code, 0);
    // The traced buffer length must be the size of the file on disk, here more than 70,000 bytes.
    const long size = static_cast<long>(std::filesystem::file_size("fonts/174/f1.pk"));
    char hex[32];
    std::snprintf(hex, sizeof hex, "%lx", size);
    // The slot number and the two buffer addresses can differ between runs, so they are matched by
    // pattern, while path and length must be exact. Parentheses, brackets and dots of the message
    // are escaped.
    const std::regex line(
        std::string(
            "\r\nopenfont\\(\\): Font file [0-9]+ \\[fonts/174/f1\\.pk\\] buffer length 0x") +
        hex + "\told buffer at 0x[0-9a-f]+\tnew buffer at 0x[0-9a-f]+\r\n");
    EXPECT_TRUE(std::regex_search(traced.r.console, line)) << traced.r.console;
    // Every open of a font file is traced: seven, and the reopenings.
    EXPECT_GE(count(traced.r.console, "\r\nopenfont(): Font file "), 7u);
}

} // namespace
