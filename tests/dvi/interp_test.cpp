// The page interpreter through whole DVI files: rules on the decoded page,
// the stack, specials, fonts and every way a page can end.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/fonttest.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"
#include "testlib/pkwriter.h"

namespace fs = std::filesystem;
using fonttest::hasfatal;
using fonttest::print;
using testlib::dviwriter;

namespace {

// 72.27 * 65536 = 4736286.72, rounded to a whole sp. At the default magnification 868 this is
// 173.6 pixels on the page, so a rule one inch long covers 174.
constexpr int32_t INCH = 4736287; // sp

// A page made by body between bop and eop.
template <class F> testlib::bytevector page(F body) {
    dviwriter d;
    d.bop(1);
    body(d);
    d.eop();
    return d.finish();
}

TEST(Interp, RulesAtTheirPixels) {
    support::workdir dir;
    auto p = print(page([](dviwriter &d) {
        d.down(INCH);
        d.setrule(INCH / 2, INCH); // 87 rows high (86.8 rounded up), 174 columns wide
        d.putrule(1, 1);           // one pixel at the advanced position
        d.setrule(0, INCH);        // paints nothing, still advances
        d.putrule(-5, 10);
        d.putrule(1, 1);
    }));
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    ASSERT_EQ(p.pages.size(), 1u);
    const auto &b = p.pages[0].bitmap;
    // vv = 180 + 174 = 354: the rule's bottom row is y = 353, its top y = 353 - 86.
    EXPECT_EQ(p.pages[0].stats.ink.top, 353 - 86);
    EXPECT_EQ(p.pages[0].stats.ink.bottom, 353);
    EXPECT_TRUE(b.get(180, 353));
    EXPECT_TRUE(b.get(353, 267));
    EXPECT_FALSE(b.get(179, 353));
    EXPECT_FALSE(b.get(180, 354));
    EXPECT_TRUE(b.get(354, 353)); // the one-pixel put at hh = 180 + 174
    EXPECT_FALSE(b.get(355, 352));
    EXPECT_TRUE(b.get(528, 353)); // after the empty rule's advance, 174 more
    EXPECT_EQ(b.inkcount(), 174u * 87u + 2u);
}

TEST(Interp, RulesClippedAtEveryEdge) {
    support::workdir dir;
    auto p = print(page([](dviwriter &d) {
        d.push();
        d.right(-2 * INCH);
        d.setrule(INCH, 3 * INCH); // off the left edge
        d.pop();
        d.push();
        d.right(7 * INCH);
        d.setrule(INCH, 3 * INCH); // off the right edge
        d.pop();
        d.push();
        d.down(-INCH / 2);
        d.setrule(INCH, INCH / 10); // above the top
        d.pop();
        d.down(11 * INCH);
        d.setrule(INCH, INCH / 10); // below the bottom
    }));
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    auto ink = p.pages[0].stats.ink;
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, 1471);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.bottom, 2015);
}

TEST(Interp, StackDepthLimits) {
    support::workdir dir;
    // The postamble claims a depth of 99, so only the interpreter can notice.
    auto nested = [](int n) {
        dviwriter d;
        d.bop(1);
        for (int i = 0; i < n; ++i)
            d.push();
        d.setrule(INCH, INCH);
        for (int i = 0; i < n; ++i)
            d.pop();
        d.eop();
        testlib::dvipost post;
        post.maxstack = 99;
        d.post(post);
        return d.finish();
    };
    EXPECT_EQ(print(nested(100)).r.code, 0);
    EXPECT_TRUE(hasfatal(print(nested(101)).r, "prtpage():  stack overflow"));
    EXPECT_TRUE(
        hasfatal(print(page([](dviwriter &d) { d.pop(); })).r, "prtpage():  stack underflow"));
}

TEST(Interp, PushAndPopRestoreEveryRegister) {
    support::workdir dir;
    auto p = print(page([](dviwriter &d) {
        d.w(INCH);
        d.y(INCH);
        d.push();
        d.x(INCH);
        d.z(INCH);
        d.w(2 * INCH);
        d.pop();
        d.w0(); // w is back to one inch; h = 2in
        d.y0(); // v = 2in
        d.putrule(INCH / 4, INCH / 4);
    }));
    ASSERT_EQ(p.r.code, 0);
    auto ink = p.pages[0].stats.ink;
    // Both at two inches: pixround(347.2) = 347 past the origin.
    EXPECT_EQ(ink.left, 180 + 347);
    EXPECT_EQ(ink.bottom, 180 + 347 - 1);
}

// Specials that are not dvips's are reported as the design reports every
// special, and so is every special when drawing is turned off.
TEST(Interp, SpecialsAreReportedAndLongOnesCut) {
    support::workdir dir;
    std::string big(600, 'x');
    for (const char *first : {"html:<a href=\"x\">", "color push Black"}) {
        std::optional<harness::envvar> off;
        if (std::string(first) == "color push Black")
            off.emplace("DVIDOT_GRAPHICS", "off");
        auto p = print(page([&](dviwriter &d) {
                           d.special(first);
                           d.special(4, big);
                       }),
                       {"-l"});
        EXPECT_EQ(p.r.code, 0);
        EXPECT_EQ(p.r.console,
                  "\r\nspecial():  TeX \\special{" + std::string(first) +
                      "} not implemented in this driver\r\n"
                      "Current TeX page counters: [1]\r\n"
                      "\r\nprtpage():  \\special{} string of 600 characters longer than DVI "
                      "driver limit of "
                      "500 -- truncated.\r\nCurrent TeX page counters: [1]\r\n"
                      "\r\nspecial():  TeX \\special{" +
                      std::string(500, 'x') +
                      "} not implemented in this driver\r\nCurrent TeX page counters: [1]\r\n");
        ASSERT_EQ(p.pages.size(), 1u);
    }
}

TEST(Interp, HugeSpecialLengthInADamagedFileEndsQuickly) {
    support::workdir dir;
    auto file = page([](dviwriter &d) { d.raw({242, 0xFF, 0xFF, 0xFF, 0xF0, 'a'}); });
    auto p = print(file, {"-l"});
    EXPECT_TRUE(hasfatal(p.r, "prtpage():  255 is an undefined command")) << p.r.console;
}

TEST(Interp, PagesEndingEarlyOrWrongly) {
    support::workdir dir;
    struct {
        const char *what;
        testlib::bytevector file;
        const char *fatal; // null: the run ends normally
        size_t pages;
    } cases[] = {
        {"second bop", page([](dviwriter &d) { d.raw({139}); }), nullptr, 0},
        {"pre", page([](dviwriter &d) { d.raw({247}); }), "prtpage():  PRE occurs within file", 0},
        {"post_post", page([](dviwriter &d) { d.raw({249}); }),
         "prtpage():  POST_POST with no preceding POST", 0},
        {"opcode 250", page([](dviwriter &d) { d.raw({250}); }),
         "prtpage():  250 is an undefined command", 0},
        {"undefined font", page([](dviwriter &d) { d.fnt(7); }), "setfntnm():  font 7 undefined",
         0},
        {"character before a font", page([](dviwriter &d) { d.setchar('A'); }),
         "setchar():  character 65 set with no font selected", 0},
        {"truncated page",
         [] {
             dviwriter d;
             d.bop(1);
             d.setrule(10, 10);
             d.eop();
             auto b = d.finish();
             return b;
         }(),
         nullptr, 1},
    };
    for (auto &c : cases) {
        auto p = print(c.file);
        if (c.fatal)
            EXPECT_TRUE(hasfatal(p.r, c.fatal)) << c.what << "\n" << p.r.console;
        else
            EXPECT_EQ(p.r.code, 0) << c.what << "\n" << p.r.console;
        EXPECT_EQ(p.pages.size(), c.pages) << c.what;
        EXPECT_FALSE(fs::exists("XXXXXXXX.TMA")) << c.what;
    }
}

TEST(Interp, PostInsideAPageEndsTheRun) {
    support::workdir dir;
    dviwriter d;
    d.bop(1);
    d.setrule(INCH, INCH);
    d.eop();
    d.bop(2);
    d.raw({248}); // a post where a command should be
    d.eop();
    support::writefile("a.dvi", d.finish());
    dviwriter e;
    e.bop(1);
    e.eop();
    support::writefile("b.dvi", e.finish());
    auto r = harness::run({"a.dvi", "b.dvi"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.console.find("[1{1}] [2{2} [OK]\r\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("b.dvi"), std::string::npos);
    EXPECT_FALSE(fs::exists("b.p18"));
    EXPECT_GT(fs::file_size("a.p18"), 0u);
}

TEST(Interp, FontsAndCharacterCodes) {
    support::workdir dir;
    dviwriter d;
    testlib::dvifont f;
    f.k = 3;
    f.name = "nosuchfont";
    d.fntdef(f);
    d.bop(1);
    d.fnt(3);
    d.set(2, 0x0141); // set2: low 8 bits, 'A'
    d.put(1, 7);
    d.setchar(200);
    d.eop();
    support::writefile("c.dvi", d.finish());
    auto r = harness::run({"-q", "-l", "-d128", "c.dvi"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(
        r.console.find("setchar('A'<65>) (hh,vv) = (180,180) font name <nosuchfont>\r\n"
                       "setchar('\\007'<7>) (hh,vv) = (180,180) font name <nosuchfont>\r\n"
                       "setchar('\\310'<200>) (hh,vv) = (180,180) font name <nosuchfont>\r\n"),
        std::string::npos)
        << r.console;
    EXPECT_NE(
        r.console.find("Font file [nosuchfont [mag 868]] could not be opened; 0 font files are "
                       "open\nProceeding with zero size characters for this font\r\n"),
        std::string::npos);
}

// Font changes among many fonts, with numbers over the whole 32-bit range,
// find each font's latest definition: in the postamble a number defined
// twice names the later definition, and with -p a page that defines a
// number again changes it from there on.
TEST(Interp, FontSelectionAmongManyFonts) {
    support::workdir dir;
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('A', {"##", "##"}, 0, 1, fonttest::tfm_px(3), 3));
    const testlib::bytevector font = pk.finish();
    constexpr int N = 2000;
    std::vector<testlib::dvifont> fonts;
    for (int i = 0; i < N; ++i) {
        testlib::dvifont f;
        f.k = static_cast<uint32_t>(i) * 2654435761u; // fnt1 to fnt4, and negative numbers
        f.name = "f" + std::to_string(i);
        fonts.push_back(f);
    }
    testlib::dvifont again = fonts[5], later = fonts[7];
    again.name = "again";
    later.name = "later";
    for (const auto &f : fonts)
        support::writefile("fonts/174/" + f.name + ".pk", font);
    for (const auto &f : {again, later})
        support::writefile("fonts/174/" + f.name + ".pk", font);
    // Page 1 defines and selects every font in a scrambled order; page 2
    // defines font 7 again and selects fonts 5 and 7. The postamble defines
    // font 5 again.
    std::vector<int> order;
    for (int j = 0; j < N; ++j)
        order.push_back(static_cast<int>((static_cast<uint32_t>(j) * 7919u) % N));
    dviwriter d;
    d.bop(1);
    for (int i : order) {
        d.fntdef(fonts[static_cast<size_t>(i)]);
        d.fnt(fonts[static_cast<size_t>(i)].k);
        d.setchar('A');
    }
    d.eop();
    d.bop(2);
    d.fntdef(later);
    for (int i : {5, 7}) {
        d.fnt(fonts[static_cast<size_t>(i)].k);
        d.setchar('A');
    }
    d.eop();
    testlib::dvipost post;
    post.fonts = fonts;
    post.fonts->push_back(again);
    d.post(post);
    const testlib::bytevector file = d.finish();
    for (bool pages : {false, true}) {
        std::string want;
        auto add = [&want](const std::string &name) { want += "font name <" + name + ">\r\n"; };
        for (int i : order)
            add(i == 5 && !pages ? "again" : fonts[static_cast<size_t>(i)].name);
        add(pages ? "f5" : "again");
        add(pages ? "later" : "f7");
        std::vector<std::string> args = {"-d128"};
        if (pages)
            args.push_back("-p");
        auto r = print(file, args).r;
        ASSERT_EQ(r.code, 0) << pages << r.console.substr(0, 2000);
        std::string got;
        for (size_t at = r.console.find("font name <"); at != std::string::npos;
             at = r.console.find("font name <", at + 1))
            got += r.console.substr(at, r.console.find('\n', at) + 1 - at);
        EXPECT_EQ(got, want) << pages;
    }
}

TEST(Interp, FontDefinitionsInPages) {
    support::workdir dir;
    testlib::dvifont f;
    f.k = 1;
    f.name = std::string(200, 'a');
    f.area = std::string(100, 'b'); // a + l = 300
    dviwriter d;
    d.bop(1);
    d.fntdef(f);
    d.setrule(INCH, INCH);
    d.eop();
    testlib::dvipost post;
    post.fonts = std::vector<testlib::dvifont>{};
    d.post(post);
    auto file = d.finish();
    // From the postamble (none there): the definition in the page is skipped whole.
    auto p = print(file, {"-l"});
    EXPECT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_EQ(p.pages.at(0).bitmap.inkcount(), 174u * 174u);
    EXPECT_EQ(p.r.console.find("could not be opened"), std::string::npos);
    // With -p the definition is read where it stands, and the font stays unselected.
    p = print(file, {"-l", "-p"});
    EXPECT_EQ(p.r.code, 0);
    EXPECT_NE(p.r.console.find("could not be opened"), std::string::npos);
    EXPECT_EQ(p.pages.at(0).bitmap.inkcount(), 174u * 174u);
}

TEST(Interp, OffsetsMoveTheOrigin) {
    support::workdir dir;
    auto file = page([](dviwriter &d) { d.putrule(1, 1); });
    struct {
        std::vector<std::string> args;
        int x, y;
    } cases[] = {{{}, 180, 179}, {{"-x0in", "-y0in"}, 0, -1}, {{"-x2.54cm", "-y0.5in"}, 180, 89}};
    for (auto &c : cases) {
        auto p = print(file, c.args);
        ASSERT_EQ(p.r.code, 0);
        if (c.y < 0) {
            // At vv = 0 a one-row rule lies above the page: nothing is inked.
            EXPECT_EQ(p.pages.at(0).bitmap.inkcount(), 0u);
            continue;
        }
        EXPECT_TRUE(p.pages.at(0).bitmap.get(c.x, c.y)) << testing::PrintToString(c.args);
        EXPECT_EQ(p.pages.at(0).bitmap.inkcount(), 1u);
    }
}

} // namespace
