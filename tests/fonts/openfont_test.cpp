// The table of five open font files: the least used file is closed to make
// room, fonts whose file is open are switched to without a search, a closed
// font is found again by the full search, and the table stays compact when
// a search fails after a file was closed.
#include <gtest/gtest.h>

#include "support/fonttest.h"
#include "testlib/pkwriter.h"

using namespace fonttest;

namespace {

// Glyph of character code of font k: a column at k and a row at the code's
// place, so that a glyph read from the wrong file shows.
std::vector<std::string> art_of(int k, uint32_t code) {
    std::vector<std::string> g(4, std::string(7, '.'));
    for (auto &row : g)
        row[static_cast<size_t>(k)] = '#';
    g[code - 'A'] = std::string(7, '#');
    return g;
}

void install(int k, const std::string &dir = "174") {
    testlib::pkwriter w;
    for (uint32_t code : {'A', 'B'})
        w.character(testlib::pkchar(code, art_of(k, code), 0, 3, tfm_px(9), 9));
    support::writefile("fonts/" + dir + "/f" + std::to_string(k) + ".pk", w.finish());
}

struct use {
    int font;
    uint32_t code;
};

// Defines fonts 1..n (f1..fn) in the postamble and sets the characters.
testlib::bytevector document(int n, const std::vector<use> &uses) {
    testlib::dviwriter d;
    for (int k = 1; k <= n; ++k) {
        testlib::dvifont f;
        f.k = static_cast<uint32_t>(k);
        f.name = "f" + std::to_string(k);
        d.fntdef(f);
    }
    d.bop(1);
    for (auto &u : uses) {
        d.fnt(static_cast<uint32_t>(u.font));
        d.setchar(u.code);
    }
    d.eop();
    return d.finish();
}

// The font files opened, in order, from the -d8 trace.
std::vector<std::string> opened(const std::string &console) {
    std::vector<std::string> names;
    const std::string key = "%Open [fonts/";
    for (size_t at = console.find(key); at != std::string::npos; at = console.find(key, at + 1))
        names.push_back(console.substr(at + 7, console.find(']', at) - at - 7));
    return names;
}

void expect_glyphs(const p18::pagebitmap &page, const std::vector<use> &uses) {
    size_t ink = 0;
    for (size_t i = 0; i < uses.size(); ++i) {
        auto g = art_of(uses[i].font, uses[i].code);
        EXPECT_EQ(glyph(page, 0, 3, 7, 4, static_cast<int>(9 * i)), art(g)) << "character " << i;
        ink += inkof(g);
    }
    EXPECT_EQ(page.inkcount(), ink);
}

TEST(FontFiles, TheLeastUsedFileIsClosedAndReopenedBySearch) {
    support::workdir dir;
    for (int k = 2; k <= 6; ++k)
        install(k);
    install(1, "173"); // found only as the nearest neighbour
    // Defining six fonts closes slot 1 (font 1): all five counts are equal.
    // Then the counts are slot 1 (font 6) 3, fonts 2, 3 and 5 two each, and
    // the slot of the font reopened last 1, which is the one closed next.
    const std::vector<use> uses = {{2, 'A'}, {3, 'A'}, {6, 'A'}, {1, 'A'}, {6, 'B'},
                                   {4, 'A'}, {5, 'A'}, {1, 'B'}, {2, 'B'}, {3, 'B'}};
    auto p = print(document(6, uses), {"-d8"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_EQ(opened(p.r.console),
              (std::vector<std::string>{"fonts/173/f1.pk", "fonts/174/f2.pk", "fonts/174/f3.pk",
                                        "fonts/174/f4.pk", "fonts/174/f5.pk", "fonts/174/f6.pk",
                                        "fonts/173/f1.pk", "fonts/174/f4.pk", "fonts/173/f1.pk"}))
        << p.r.console;
    // The reopened font is found with the same message as the first time.
    EXPECT_EQ(count(p.r.console,
                    "\r\nFont file [f1 [mag 868]] could not be opened.\n---using nearest neighbor "
                    "[fonts/173/f1.pk [mag 864]] instead.\r\n"),
              3u);
    expect_glyphs(p.page(), uses);
}

TEST(FontFiles, TableStaysCompactWhenASearchFailsAfterAClose) {
    support::workdir dir;
    for (int k = 1; k <= 5; ++k)
        install(k);
    // Font 6 has no file: its search closes font 1 and finds nothing, so the
    // last slot (font 5) moves into the hole. Font 5 must still be found in
    // the table, and reopening font 1 must not disturb the others.
    const std::vector<use> uses = {{5, 'A'}, {1, 'A'}, {2, 'A'}, {3, 'A'},
                                   {4, 'A'}, {5, 'B'}, {6, 'A'}, {1, 'B'}};
    auto p = print(document(6, uses), {"-d8"});
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_TRUE(
        has(p.r.console, "Font file [f6 [mag 868]] could not be opened; 4 font files are open\n"))
        << p.r.console;
    EXPECT_EQ(opened(p.r.console),
              (std::vector<std::string>{"fonts/174/f1.pk", "fonts/174/f2.pk", "fonts/174/f3.pk",
                                        "fonts/174/f4.pk", "fonts/174/f5.pk", "fonts/174/f1.pk"}))
        << p.r.console;
    std::vector<use> inked;
    for (auto &u : uses)
        if (u.font != 6)
            inked.push_back(u);
    // Font 6's character has width 0: the rest follow without a gap.
    expect_glyphs(p.page(), inked);
}

} // namespace
