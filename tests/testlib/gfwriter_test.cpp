/*
 * Feeds files from the GF writer to the real gftype and gftopk and compares what those programs
 * print with the glyphs that went in. One glyph set, built afresh by each call of glyphs(), is
 * both the writer's input and the expected result, so an outside reader judges the pictures. The
 * last test closes a one-character file in intact and damaged ways and checks which of them gftype
 * complains about.
 */
#include "testlib/gfwriter.h"
#include "testlib/textools.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

using namespace testlib;

namespace {

runresult gftype(const bytevector &gf, const char *option) {
    return runon(gf, "t.gf", {"gftype", option, "t.gf"});
}

// Glyphs that take every row command: blank rows at the top (skip from the first row),
// between (skip1) and at the bottom (left to eoc), new_row with and without an offset, a row
// starting black, and a row whose first black pixel lies beyond new_row's reach (skip0).
std::vector<gfcharacter> glyphs() {
    std::vector<gfcharacter> g;
    // Row 2 starts black at column 1 right below row 1, which gives new_row_1, and row 3 gives
    // new_row_0. Rows 4 and 5 are blank, so row 6 is reached by skip1 with count 2. A row after a
    // skip starts in white, so its 8 black pixels need an empty white run first: gftype's "paint
    // (0)8". The round-trip test looks for these texts, so changing the art can break it.
    g.push_back(gfchar('A',
                       {
                           "........",
                           "..####..",
                           ".#....#.",
                           "#......#",
                           "........",
                           "........",
                           "########",
                           "#......#",
                           "........",
                           "........",
                       },
                       1, 7, 400000, 9));
    // Row 1 has its only pixel at column 170, past new_row's limit of 164, so it takes skip0 and a
    // long white run. Row 2 starts at column 100 and is within reach again.
    std::vector<std::string> wide(3, std::string(180, '.'));
    wide[0][0] = '#';
    wide[1][170] = '#';
    wide[2].replace(100, 80, std::string(80, '#'));
    g.push_back(gfchar('w', wide, 0, 2, 900000, 181));
    gfcharacter s = gfchar('s', {"##..##", "..##..", "##..##"}, -2, 1, 300000, 7);
    s.afterboc = gfspecial("inside");
    s.afterboc.push_back(gf::noop);
    s.noopbetween = true;
    // Code and box would fit boc1, so the long form has to be asked for. The special and the
    // no_ops must leave the picture unchanged.
    s.boc = gfboc::boc;
    g.push_back(s);
    // The same code modulo 256 twice: the second boc points back at the first, the locator at
    // the second. A fractional escapement makes its locator a char_loc.
    gfcharacter e = gfchar('A' + 256, {"#..#", ".##."}, 0, 1, 200000, 0);
    // 5 x 65536 + 16384 = 344064, or 5.25 pixels, the value the gftype test expects in the locator
    // line for character 65.
    e.dx = 5 << 16 | 0x4000;
    e.dy = 1 << 16;
    g.push_back(e);
    return g;
}

} // namespace

TEST(gfwriter, GftypeShowsTheArtAsWritten) {
    TESTLIB_REQUIRE_PROGRAM("gftype");
    // The special before the first character belongs to it: its start, which the pointers
    // name, is the special's offset.
    gfwriter gf("gf round trip");
    std::map<uint32_t, size_t> start;
    start['A'] = gf.offset();
    gf.special("font special");
    for (const gfcharacter &c : glyphs()) {
        // For 'A' the key is already there and emplace leaves it alone, so its start stays at the
        // special's offset and not at the boc after it.
        start.emplace(c.code, gf.offset());
        gf.character(c);
    }
    gf.yyy(42);
    const bytevector file = gf.finish();

    const runresult img = gftype(file, "-i");
    ASSERT_EQ(img.status, 0) << img.output;
    EXPECT_EQ(complaints(img.output), "");
    const std::vector<gftypechar> shown = parsegftypeimages(img.output);
    const std::vector<gfcharacter> want = glyphs();
    // This must stop the test on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(shown.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].code);
        EXPECT_EQ(shown[i].code, want[i].code);
        EXPECT_FALSE(shown[i].clipped);
        EXPECT_EQ(shown[i].ink(), inkof(want[i].bitmap, want[i].hoff, want[i].voff));
    }

    const runresult cmd = gftype(file, "-m");
    ASSERT_EQ(cmd.status, 0) << cmd.output;
    EXPECT_EQ(complaints(cmd.output), "");
    // Codes 65 and 321 share locator 65, which must name the later one, while the back pointer
    // checked below names the start of the earlier one.
    const std::string loce = "loc " + std::to_string(start['A' + 256]);
    for (const std::string &wanttext : std::vector<std::string>{
             "skip0", "skip1 2", "newrow 0", "newrow 1", "paint (0)8", "xxx 'inside'",
             "xxx 'font special'", "yyy 42", "no op", "The file had 4 characters altogether",
             std::string("previous character with the same code started at byte ") +
                 std::to_string(start['A']),
             "Character 65: dx 344064 (5.25), dy 65536 (1), width 200000", loce})
        EXPECT_NE(cmd.output.find(wanttext), std::string::npos) << wanttext;
}

TEST(gfwriter, GftopkMakesAPkOfTheSameGlyphs) {
    TESTLIB_REQUIRE_PROGRAM("gftopk");
    TESTLIB_REQUIRE_PROGRAM("pktype");
    std::vector<gfcharacter> want = glyphs();
    want.pop_back(); // a PK file holds one packet per code
    gfwriter gf;
    for (const gfcharacter &c : want)
        gf.character(c);
    tempdir dir;
    support::writefile(dir / "t.gf", gf.finish());
    const runresult conv = runprogram({"gftopk", "t.gf", "t.pk"}, dir.path());
    ASSERT_EQ(conv.status, 0) << conv.output;
    const runresult l = runprogram({"pktype", "t.pk"}, dir.path());
    ASSERT_EQ(l.status, 0) << l.output;
    const pktypefile pk = parsepktype(l.output);
    ASSERT_EQ(pk.chars.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].code);
        const pktypechar &c = pk.chars[i];
        EXPECT_EQ(c.code, want[i].code);
        EXPECT_EQ(c.tfm, want[i].tfm);
        EXPECT_EQ(c.dx, want[i].dx);
        EXPECT_EQ(inkof(c.bitmap, c.hoff, c.voff),
                  inkof(want[i].bitmap, want[i].hoff, want[i].voff));
    }
}

TEST(gfwriter, DamagedVariantsAreWhatGftypeRejects) {
    TESTLIB_REQUIRE_PROGRAM("gftype");
    // Each case finishes the same file in its own way. Where a case calls post() itself, it must
    // do so before postpost(), which otherwise writes a default post first.
    struct testcase {
        const char *name;
        std::function<void(gfwriter &)> finish;
        const char *complaint; // empty: gftype accepts the file
    };
    const testcase cases[] = {
        {"intact", [](gfwriter &g) { g.postpost(); }, ""},
        {"seven 223 bytes", [](gfwriter &g) { g.postpost({.fill = 7}); }, ""},
        {"no_op among locators",
         [](gfwriter &g) {
             g.post({.noopbetweenlocators = true});
             g.postpost();
         },
         ""},
        {"missing post_post", [](gfwriter &g) { g.postpost({.omitopcode = true}); },
         "should be postpost"},
        {"bad id byte", [](gfwriter &g) { g.postpost({.id = 130}); }, "identification"},
        {"wrong postamble pointer", [](gfwriter &g) { g.postpost({.q = 3}); }, "post"},
        {"wrong last-character pointer",
         [](gfwriter &g) {
             // The preamble takes 10 bytes (pre, id, length and the 7 letters of "testlib"), so 12
             // points into the only character and not past its eoc.
             g.post({.p = 12});
             g.postpost();
         },
         "should be"},
    };
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        gfwriter gf;
        gf.character(gfchar('A', {"#.#", ".#."}, 0, 1, 100000, 4));
        c.finish(gf);
        // bytes() takes the file as the case left it, with nothing appended.
        const runresult r = gftype(gf.bytes(), "-m");
        if (*c.complaint == 0) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(complaints(r.output), "");
        } else {
            // The exit status is not checked here: a damaged file counts as rejected when gftype
            // prints a complaint that contains the expected words.
            EXPECT_NE(complaints(r.output), "") << r.output;
            EXPECT_NE(r.output.find(c.complaint), std::string::npos) << r.output;
        }
    }
}
