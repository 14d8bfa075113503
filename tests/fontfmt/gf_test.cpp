// The GF reader through the driver: the same pixels as PK, boc and boc1,
// locators, back chains, box limits, every painting command, and damaged
// files. Glyphs are checked on the decoded page.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>

#include "support/fonttest.h"
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"

using namespace fonttest;
using testlib::bytevector;
using testlib::gfcharacter;
using testlib::gfwriter;

namespace {

// Both glyphs are five rows high, so a vertical offset of 4 puts the bottom row of either on the
// reference row. They differ in width (5 and 4 columns) and in black dots (14 and 15), so a test
// that gets the wrong one of the two fails on its ink count as well as on its picture.
const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};
const std::vector<std::string> GLYPH_B = {"####", "#..#", "###.", "#..#", "####"};

gfcharacter gfglyph(uint32_t code, const std::vector<std::string> &g, int hoff, int voff, int dm) {
    return testlib::gfchar(code, g, hoff, voff, tfm_px(dm), dm);
}

// A character of hand-written commands in the box {min_m, max_m, min_n, max_n}.
gfcharacter hand(uint32_t code, std::array<int32_t, 4> box, bytevector commands) {
    gfcharacter c;
    c.code = code;
    c.hoff = -box[0];
    c.voff = box[3];
    c.box = box;
    c.boc = testlib::gfboc::boc;
    c.commands = std::move(commands);
    int w = box[1] - box[0] + 1;
    c.tfm = tfm_px(w + 2);
    c.dx = (w + 2) << 16;
    return c;
}

using testlib::cat;

bytevector P(uint32_t d) { return testlib::gfpaint(d); }

// A boc command as raw bytes, for one inside a character.
bytevector boc(uint32_t code, int32_t bp, std::array<int32_t, 4> box) {
    testlib::bytesink s;
    s.u8(testlib::gf::boc);
    s.be(4, code);
    s.sbe(4, bp);
    for (int32_t v : box)
        s.sbe(4, v);
    return s.bytes();
}

// Expected by the cases whose chain ends or circles without reaching code 65. The table of
// BackChains holds only its c_str(), so this string has to outlive the table.
const std::string NOTFOUNDINCHAIN =
    "chargf():\tRequested character not found in back chain in GF font file";

TEST(GfFile, SamePixelsAsThePkFontOfTheSameGlyphs) {
    const std::vector<std::string> wide = {
        "........................................", "#######.........................########",
        "........................................", "........................................",
        "...#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#..", "........................................"};
    // A row that starts black beyond column 164 cannot use new_row.
    const std::vector<std::string> far = {"#" + std::string(199, '.'),
                                          std::string(170, '.') + std::string(30, '#')};
    struct g {
        uint32_t code;
        const std::vector<std::string> *art;
        int hoff, voff, dm;
    } glyphs[] = {{'a', &GLYPH_A, 0, 4, 7}, {'b', &wide, -1, 3, 42}, {'c', &far, 5, 0, 202}};
    support::workdir dir;
    testlib::pkwriter pk;
    gfwriter gf;
    for (auto &x : glyphs) {
        pk.character(testlib::pkchar(x.code, *x.art, x.hoff, x.voff, tfm_px(x.dm), x.dm));
        gf.character(gfglyph(x.code, *x.art, x.hoff, x.voff, x.dm));
    }
    support::writefile("fonts/174/same.pk", pk.finish());
    auto frompk = print(doc("same", {'a', 'b', 'c'}));
    std::filesystem::remove("fonts/174/same.pk");
    support::writefile("fonts/174/same.gf", gf.finish());
    auto fromgf = print(doc("same", {'a', 'b', 'c'}));
    ASSERT_EQ(frompk.r.code, 0) << frompk.r.console;
    ASSERT_EQ(fromgf.r.code, 0) << fromgf.r.console;
    EXPECT_EQ(fromgf.r.console, "");
    EXPECT_EQ(frompk.page().inkcount(), inkof(GLYPH_A) + inkof(wide) + inkof(far));
    EXPECT_TRUE(p18::comparepages(frompk.page(), fromgf.page()).same())
        << p18::describedifference(frompk.page(), fromgf.page());
}

TEST(GfFile, BocAndBoc1Boxes) {
    // del_m = 3 and max_m = 5 give min_m = 2: four columns, xoffp = -2.
    const std::vector<std::string> g = {"#..#", ".##.", "#..#"};
    for (auto form : {testlib::gfboc::boc, testlib::gfboc::boc1}) {
        support::workdir dir;
        gfwriter gf;
        gfcharacter c = gfglyph('A', g, -2, 2, 8);
        c.box = std::array<int32_t, 4>{2, 5, 0, 2};
        c.boc = form;
        gf.character(c);
        support::writefile("fonts/174/box.gf", gf.finish());
        auto p = print(doc("box", {'A'}), {"-d2"});
        ASSERT_EQ(p.r.code, 0) << p.r.console;
        EXPECT_TRUE(has(p.r.out, "            (wp,hp) = (4,3)  (xoffp,yoffp) = (-2,2)\r\n"))
            << p.r.out;
        EXPECT_EQ(glyph(p.page(), -2, 2, 4, 3), art(g));
        EXPECT_EQ(p.page().inkcount(), inkof(g));
    }
}

TEST(GfFile, LocatorEscapements) {
    struct {
        const char *what;
        testlib::gfloc kind;
        double dx, dy;
        int hh;
    } cases[] = {
        {"char_loc0", testlib::gfloc::charloc0, 7, 0, X0 + 7},
        {"char_loc, half a pixel rounds up", testlib::gfloc::charloc, 7.5, 0, X0 + 8},
        {"char_loc, dy is not used", testlib::gfloc::charloc, 6.49, 5, X0 + 6},
    };
    for (auto &c : cases) {
        support::workdir dir;
        gfwriter gf;
        gfcharacter a = gfglyph('A', GLYPH_A, 0, 4, 0);
        a.locator = c.kind;
        a.dx = static_cast<int32_t>(std::lround(c.dx * 65536));
        a.dy = static_cast<int32_t>(std::lround(c.dy * 65536));
        a.tfm = tfm_px(c.dx);
        gf.character(a);
        support::writefile("fonts/174/loc.gf", gf.finish());
        auto p = print(doc("loc", {'A', 'A'}), {"-d128"});
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(tracedhh(p.r.console), (std::vector<int>{X0, c.hh})) << c.what;
        EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5, c.hh - X0), art(GLYPH_A)) << c.what;
    }
}

TEST(GfFile, BackChains) {
    struct {
        const char *what;
        std::function<void(gfwriter &)> write;
        const char *warning; // null: character A is found
    } cases[] = {
        {"65 found through the back pointer of 321",
         [](gfwriter &gf) {
             gf.character(gfglyph('A', GLYPH_A, 0, 4, 7));
             gf.character(gfglyph(256 + 'A', GLYPH_B, 0, 4, 7));
         },
         nullptr},
        {"a back pointer of -1 before the code matches",
         [](gfwriter &gf) { gf.character(gfglyph(256 + 'A', GLYPH_B, 0, 4, 7)); },
         NOTFOUNDINCHAIN.c_str()},
        {"a back pointer to itself",
         [](gfwriter &gf) {
             gfcharacter c = gfglyph(256 + 'A', GLYPH_B, 0, 4, 7);
             c.backpointer = static_cast<int32_t>(gf.offset());
             gf.character(c);
         },
         NOTFOUNDINCHAIN.c_str()},
        {"two bocs pointing at each other",
         [](gfwriter &gf) {
             gfcharacter c = gfglyph(512 + 'A', GLYPH_B, 0, 4, 7);
             c.backpointer =
                 static_cast<int32_t>(gf.offset() + 25 + testlib::gfcommands(c.bitmap).size() + 1);
             gf.character(c);
             gf.character(gfglyph(256 + 'A', GLYPH_B, 0, 4, 7));
         },
         NOTFOUNDINCHAIN.c_str()},
        {"a back pointer to a row command, before any boc",
         [](gfwriter &gf) {
             gfcharacter c = gfglyph(256 + 'A', GLYPH_B, 0, 4, 7);
             c.backpointer = 3; // the comment's first byte, 't': new_row_42
             gf.character(c);
         },
         "chargf():  GF font file not positioned at BOC or BOC1 command"},
        {"the locator names a boc1 of another code",
         [](gfwriter &gf) {
             size_t b = gf.character(gfglyph('B', GLYPH_B, 0, 4, 7));
             gf.post();
             gf.charloc0('A', 7, tfm_px(7), static_cast<int32_t>(b));
         },
         "chargf():\tRequested character not found in GF font file"},
        {"the locator names a paint command",
         [](gfwriter &gf) {
             size_t b = gf.character(gfglyph('B', GLYPH_B, 0, 4, 7));
             gf.post();
             gf.charloc0('A', 7, tfm_px(7), static_cast<int32_t>(b + 6));
         },
         "chargf():  GF font file not positioned at BOC or BOC1 command"},
    };
    for (auto &c : cases) {
        support::workdir dir;
        gfwriter gf;
        c.write(gf);
        support::writefile("fonts/174/chain.gf", gf.finish());
        auto p = print(doc("chain", {'A'}));
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        if (c.warning) {
            // Reported once, by the pass over the locators: the character
            // keeps an empty box and is never loaded.
            EXPECT_EQ(p.r.console, warning(c.warning)) << c.what;
            EXPECT_EQ(p.page().inkcount(), 0u) << c.what;
        } else {
            EXPECT_EQ(p.r.console, "") << c.what;
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A)) << c.what;
            EXPECT_EQ(p.page().inkcount(), inkof(GLYPH_A)) << c.what;
        }
    }
}

TEST(GfFile, BoxLimits) {
    const std::array<int32_t, 4> refused[] = {
        {-501, 0, 0, 0}, {0, 1501, 0, 0}, {0, 0, -501, 0}, {0, 0, 0, 1501}};
    for (auto &box : refused) {
        support::workdir dir;
        gfwriter gf;
        gf.character(hand('A', box, cat({P(0), P(1)})));
        support::writefile("fonts/174/lim.gf", gf.finish());
        auto p = print(doc("lim", {'A'}));
        ASSERT_EQ(p.r.code, 0) << p.r.console;
        EXPECT_EQ(p.r.console, warning("chargf():  GF font file character box too large for me"))
            << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
        EXPECT_EQ(p.page().inkcount(), 0u);
    }
    // The largest box: 2001 x 2001. The reference row (n = 0) is painted
    // from m = -500 to 1500 and clipped to the page.
    support::workdir dir;
    gfwriter gf;
    gfcharacter big =
        hand('A', {-500, 1500, -500, 1500}, cat({testlib::gfskip(1499), P(0), P(2001)}));
    big.dx = 400 << 16; // keeps the reference point test of setchar on the page
    big.tfm = tfm_px(400);
    gf.character(big);
    support::writefile("fonts/174/lim.gf", gf.finish());
    auto p = print(doc("lim", {'A'}), {"-d128"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_EQ(p.r.console, "setchar('A'<65>) (hh,vv) = (180,180) font name <lim>\r\n");
    auto ink = p.pages[0].stats.ink;
    EXPECT_EQ(p.page().inkcount(), 1472u);
    EXPECT_EQ(ink.top, Y0);
    EXPECT_EQ(ink.bottom, Y0);
}

TEST(GfFile, PaintingCommands) {
    const bytevector boc_inner_big = boc('A', -1, {0, 63, 0, 9});
    const bytevector boc_inner_small = boc('A', -1, {0, 1, 0, 1});
    const bytevector specials = cat({testlib::gfspecial("\xF5\xFF"),
                                     testlib::gfyyy(0xF5F5F5F5),
                                     {240, 0, 3, 0xF9, 0xFA, 0xFB},
                                     {241, 0, 0, 1, 0xF5},
                                     {242, 0, 0, 0, 2, 0xF6, 0xF7},
                                     testlib::gfnoop()});
    struct {
        const char *what;
        std::array<int32_t, 4> box;
        bytevector commands;
        std::vector<std::string> rows;
    } cases[] = {
        {"skip1 2: the row, two blank rows, colour white",
         {0, 2, 0, 3},
         cat({P(0), P(1), P(2), testlib::gfskip(2), P(1), P(1)}),
         {"#..", "...", "...", ".#."}},
        {"skip0", {0, 2, 0, 1}, cat({P(3), testlib::gfskip(0), P(1), P(1)}), {"...", ".#."}},
        {"eoc delivers the row and blank rows down to min_n",
         {0, 1, 0, 3},
         cat({P(0), P(2)}),
         {"##", "..", "..", ".."}},
        {"paint_0 right after new_row switches to white",
         {0, 1, 0, 1},
         cat({P(0), P(2), testlib::gfnewrow(0), P(0), P(1), P(1)}),
         {"##", ".#"}},
        {"new_row_3",
         {0, 4, 0, 1},
         cat({P(0), P(1), testlib::gfnewrow(3), P(2)}),
         {"#....", "...##"}},
        {"paint1, paint2, paint3",
         {0, 349, 0, 0},
         cat({P(0), {64, 100}, {65, 0, 100}, {66, 0, 0, 150}}),
         {std::string(100, '#') + std::string(100, '.') + std::string(150, '#')}},
        {"specials and no_op between commands",
         {0, 2, 0, 1},
         cat({specials, P(0), specials, P(1), specials, testlib::gfnewrow(2), testlib::gfnoop(),
              P(1), specials}),
         {"#..", "..#"}},
        {"paints past max_m and rows below min_n are dropped",
         {0, 3, 0, 1},
         cat({P(0),
              {64, 40},
              testlib::gfskip(0),
              P(0),
              P(2),
              testlib::gfskip(0),
              P(0),
              P(4),
              testlib::gfnewrow(164),
              P(5),
              testlib::gfskip(3),
              P(0),
              P(9)}),
         {"####", "##.."}},
        {"a boc inside the character with a larger box",
         {0, 1, 0, 1},
         cat({boc_inner_big, P(0), {64, 64}}),
         {std::string(64, '#'), "", "", "", "", "", "", "", "", ""}},
        {"a boc inside the character with a smaller box",
         {0, 63, 0, 9},
         cat({P(0), {64, 64}, testlib::gfnewrow(0), {64, 64}, boc_inner_small, P(0), P(1)}),
         {"#.", ".."}},
    };
    for (auto &c : cases) {
        support::workdir dir;
        gfwriter gf;
        gf.character(hand('A', c.box, c.commands));
        support::writefile("fonts/174/cmd.gf", gf.finish());
        auto p = print(doc("cmd", {'A'}));
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, "") << c.what;
        auto rows = c.rows;
        for (auto &r : rows)
            if (r.empty())
                r = std::string(rows[0].size(), '.');
        int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
        EXPECT_EQ(glyph(p.page(), 0, h - 1, w, h), art(rows)) << c.what;
        EXPECT_EQ(p.page().inkcount(), inkof(rows)) << c.what;
    }
}

TEST(GfFile, UnexpectedByteInsideACharacter) {
    for (uint8_t b : {245, 248, 255}) {
        support::workdir dir;
        gfwriter gf;
        size_t boc = gf.character(
            hand('A', {0, 1, 0, 1}, cat({P(0), P(2), testlib::gfnewrow(0), P(1), {b}, P(1)})));
        support::writefile("fonts/174/ub.gf", gf.finish());
        auto p = print(doc("ub", {'A', 'A'}));
        ASSERT_EQ(p.r.code, 0) << p.r.console;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", b);
        // The offset just past the byte: a boc of 25 bytes, then 5 commands.
        const std::string msg = "chargf():  Unexpected byte " + std::to_string(b) + " (0x" + hex +
                                ") in GF font file at position " + std::to_string(boc + 25 + 5);
        // Once from the pass that learns the boxes, once from the only
        // decoding: the second A reuses the raster.
        EXPECT_EQ(p.r.console, warning(msg) + warning(msg, "1")) << p.r.console;
        // The row finished before the byte stays.
        EXPECT_EQ(glyph(p.page(), 0, 1, 2, 2), art({"##", ".."}));
        EXPECT_EQ(p.page().inkcount(), 4u);
    }
}

TEST(GfFile, BrokenPostamblesFailTheFont) {
    auto good = [] {
        gfwriter gf;
        gf.character(gfglyph('A', GLYPH_A, 0, 4, 7));
        return gf;
    };
    auto with = [&](testlib::gfpostpost pp) {
        gfwriter gf = good();
        gf.postpost(pp);
        return gf.finish();
    };
    testlib::gfpostpost id130, qwrong, qfar, fill4;
    id130.id = 130;
    qwrong.q = 3;
    qfar.q = 0xFFFFFFF0u;
    fill4.fill = 4;
    struct {
        const char *what;
        bytevector file;
        const char *warning;
    } cases[] = {
        {"identification byte", with(id130), "readgf():  GF font file ID byte not found"},
        {"post_post byte",
         [&] {
             bytevector b = with(fill4);
             b[b.size() - 4 - 6] = 0;
             return b;
         }(),
         "readgf():  GF font file POSTPOST byte not found"},
        {"q names no post", with(qwrong), "readgf():  GF font file POST byte not found"},
        {"q beyond the end", with(qfar), "readgf():  GF font file POST byte not found"},
        {"two bytes", {247, 131}, "readgf():  FSEEK() failed--GF font file may be empty"},
        {"nothing but fill",
         {247, 131, 223, 223, 223, 223},
         "readgf():  FSEEK() failed to find GF font file POSTPOST byte"},
    };
    for (auto &c : cases) {
        support::workdir dir;
        support::writefile("fonts/174/post.gf", c.file);
        auto p = print(doc("post", {'A'}));
        EXPECT_TRUE(has(p.r.console, warning(c.warning))) << c.what << "\n" << p.r.console;
        EXPECT_TRUE(hasfatal(
            p.r, "reldfont():  Font file [fonts/174/post.gf] is not a valid GF, PK, or PXL file"))
            << c.what;
    }
}

TEST(GfFile, FileLayoutsThatReadAlike) {
    struct {
        const char *what;
        std::function<bytevector()> file;
    } cases[] = {
        {"four 223 bytes",
         [] {
             gfwriter gf;
             gf.character(gfglyph('A', GLYPH_A, 0, 4, 7));
             testlib::gfpostpost pp;
             pp.fill = 4;
             gf.postpost(pp);
             return gf.finish();
         }},
        {"nine 223 bytes",
         [] {
             gfwriter gf;
             gf.character(gfglyph('A', GLYPH_A, 0, 4, 7));
             testlib::gfpostpost pp;
             pp.fill = 9;
             gf.postpost(pp);
             return gf.finish();
         }},
        {"no_op among the locators, specials before and between characters",
         [] {
             gfwriter gf;
             gf.special("title");
             gf.yyy(0xF5F5F5F5);
             gf.noop();
             gf.character(gfglyph('B', GLYPH_B, 0, 4, 7));
             gf.special(std::string(300, '\xFF'));
             gf.character(gfglyph('A', GLYPH_A, 0, 4, 7));
             testlib::gfpost post;
             post.noopbetweenlocators = true;
             gf.post(post);
             return gf.finish();
         }},
    };
    for (auto &c : cases) {
        support::workdir dir;
        support::writefile("fonts/174/lay.gf", c.file());
        auto p = print(doc("lay", {'A'}));
        ASSERT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(p.r.console, "") << c.what;
        EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A)) << c.what;
        EXPECT_EQ(p.page().inkcount(), inkof(GLYPH_A)) << c.what;
    }
}

// The fill is walked back a window of the file at a time: few read calls
// however long it is, and the right identification byte where the walk
// crosses from one window into the next (the first window, of 16 KB, ends
// four bytes before the end), read from the file or from the copy of -a.
TEST(GfFile, LongFillIsReadBackInBlocks) {
    auto font = [](int fill) {
        gfwriter gf;
        gf.character(gfglyph('A', GLYPH_A, 0, 4, 7));
        testlib::gfpostpost pp;
        pp.fill = fill;
        gf.postpost(pp);
        return gf.finish();
    };
    for (const char *a : {"-q", "-a"})
        for (int fill : {16385, 16386, 16387, 200000}) {
            support::workdir dir;
            support::writefile("fonts/174/fill.gf", font(fill));
            const long before = support::readcalls();
            auto p = print(doc("fill", {'A'}), {a});
            const long calls = support::readcalls() - before;
            ASSERT_EQ(p.r.code, 0) << a << fill << "\n" << p.r.console;
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A)) << a << fill;
            if (before >= 0) {
                EXPECT_LT(calls, 100) << a << fill;
            }
            // The identification byte replaced, and a fill byte that reads as
            // one: the walk stops at the first other byte.
            for (int at : {fill + 1, fill}) {
                bytevector b = font(fill);
                b[b.size() - static_cast<size_t>(at)] = at > fill ? 130 : 131;
                support::writefile("fonts/174/fill.gf", b);
                auto q = print(doc("fill", {'A'}), {a});
                const char *msg = at > fill ? "readgf():  GF font file ID byte not found"
                                            : "readgf():  GF font file POSTPOST byte not found";
                EXPECT_TRUE(has(q.r.console, warning(msg))) << a << fill << at << q.r.console;
            }
        }
}

} // namespace
