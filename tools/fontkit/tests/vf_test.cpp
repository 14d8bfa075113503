// The VF reader and flattener: virtual fonts made with vptovf from small
// property lists over a base font drawn as ASCII art, hand-made packets for
// the DVI forms vptovf never writes, TeX Live's own VFs, and damaged files.
//
// Most tests work at a design size of 16pt and 72.27 dpi, where 1/16 of the
// design size (fix_word 0x10000, "R 0.0625") is exactly one pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "fontkit/vf.h"
#include "support/files.h"
#include "testlib/glyph.h"
#include "testlib/textools.h"
#include "testlib/tfmwriter.h"

namespace {

using fontkit::glyph;
using fontkit::pkchar;
using fontkit::pkfont;
using fontkit::vffile;
using fontkit::vffontdef;
using Rows = std::vector<std::string>;
using bytevector = std::vector<uint8_t>;

constexpr double dpi16 = 72.27; // one pixel = 1/16 of a 16pt design size
constexpr int32_t px = 0x10000; // one pixel as a fix_word at that size
constexpr int32_t ds16 = 16 << 20;

Rows art(const glyph &g) {
    testlib::bitmap b{g.width, g.height, g.pixels};
    return g.empty() ? Rows{} : testlib::toart(b);
}

// A base character drawn as art, its reference point at (hoff, voff).
struct artchar {
    uint32_t code;
    int32_t tfm;
    int hoff, voff;
    Rows rows;
};

pkfont artfont(const std::vector<artchar> &chars, int32_t designsize = ds16) {
    pkfont f;
    f.designsize = designsize;
    for (const artchar &a : chars) {
        pkchar c;
        c.code = a.code;
        c.tfm = a.tfm;
        const testlib::bitmap b = testlib::fromart(a.rows);
        c.raster = glyph{b.width, b.height, a.hoff, a.voff, b.pixels};
        f.chars.push_back(c);
    }
    return f;
}

// The base font of most tests: A and a hyphen sit on the baseline, the
// accent's bottom row is its reference row.
pkfont basea() {
    return artfont({{'A', px * 4, 0, 3, {".#.", "#.#", "###", "#.#"}},
                    {'-', px * 4, 0, 0, {"####"}},
                    {'^', px * 3, 0, 1, {".#.", "#.#"}}});
}

// A VF and its TFM made by vptovf from a property list.
struct madevf {
    vffile vf;
    fontkit::tfm metrics;
    bytevector bytes;
};

::testing::AssertionResult makevf(const testlib::tempdir &dir, const std::string &name,
                                  const std::string &vpl, madevf &out) {
    std::ofstream(dir / (name + ".vpl")) << vpl;
    auto r =
        testlib::runprogram({"vptovf", name + ".vpl", name + ".vf", name + ".tfm"}, dir.path());
    if (r.status != 0)
        return ::testing::AssertionFailure() << "vptovf: " << r.output;
    std::string err;
    out.bytes = support::readfile(dir / (name + ".vf"));
    if (!fontkit::readvf(out.bytes, out.vf, err))
        return ::testing::AssertionFailure() << "readvf: " << err;
    if (!fontkit::readtfm(support::readfile(dir / (name + ".tfm")), out.metrics, err))
        return ::testing::AssertionFailure() << "readtfm: " << err;
    return ::testing::AssertionSuccess();
}

// A property list at 16pt over basea at scale 1, with the given characters.
std::string vpl16(const std::string &chars) {
    return "(DESIGNSIZE R 16.0)\n"
           "(MAPFONT D 0 (FONTNAME basea) (FONTAT R 1.0) (FONTDSIZE R 16.0))\n" +
           chars;
}

// Serves fonts by name from a table and records what it was asked.
struct tableprovider {
    std::map<std::string, pkfont> fonts;
    std::vector<std::pair<std::string, double>> asked;
    fontkit::baseprovider get() {
        return [this](const vffontdef &d, double dpi, std::string &err) -> const pkfont * {
            asked.emplace_back(d.name, dpi);
            auto it = fonts.find(d.name);
            if (it == fonts.end()) {
                err = "no font " + d.name;
                return nullptr;
            }
            return &it->second;
        };
    }
};

const pkchar *find(const pkfont &f, uint32_t code) {
    for (const pkchar &c : f.chars)
        if (c.code == code)
            return &c;
    return nullptr;
}

struct flat {
    bool ok = false;
    pkfont font;
    std::vector<std::string> warnings;
    std::string err;
};

flat flatten(const vffile &vf, const fontkit::tfm &metrics, double dpi,
             const fontkit::baseprovider &base) {
    flat r;
    r.ok = fontkit::flattenvf(vf, metrics, dpi, base, r.font, r.warnings, r.err);
    return r;
}

// Expects a character's raster and reference point.
void expectglyph(const pkfont &f, uint32_t code, int hoff, int voff, const Rows &rows) {
    const pkchar *c = find(f, code);
    ASSERT_NE(c, nullptr) << "no character " << code;
    EXPECT_EQ(art(c->raster), rows) << "character " << code;
    if (!rows.empty()) {
        EXPECT_EQ(c->raster.hoff, hoff) << "character " << code;
        EXPECT_EQ(c->raster.voff, voff) << "character " << code;
    }
}

TEST(VfFlatten, RulesMovesAndAccentsFromVptovf) {
    testlib::tempdir dir;
    madevf m;
    ASSERT_TRUE(makevf(dir, "t",
                       vpl16("(CHARACTER C r (CHARWD R 1.0) (MAP\n"
                             "  (SETRULE R 0.125 R 0.1875) (MOVERIGHT R 0.0625)\n"
                             "  (SETRULE R 0.0625 R 0.0625) (MOVEUP R 0.25) (MOVELEFT R 0.125)\n"
                             "  (SETRULE R 0.0625 R 0.125) (SETRULE R 0.5 R 0.0)\n"
                             "  (SETRULE R 0.0 R 0.5) (SETRULE R 0.0625 R 0.0625)))\n"
                             "(CHARACTER C a (CHARWD R 0.25) (CHARHT R 0.25) (MAP\n"
                             "  (PUSH) (MOVERIGHT R 0.0625) (MOVEUP R 0.375) (SETCHAR C ^) (POP)\n"
                             "  (SPECIAL ignore me) (SETCHAR C A)))\n"
                             "(CHARACTER C p (CHARWD R 0.5) (MAP\n"
                             "  (PUSH) (MOVEDOWN R 0.125) (SETCHAR C -) (POP) (SETCHAR C -)))\n"
                             "(CHARACTER C e (CHARWD R 0.5) (MAP (SPECIAL nothing else)))\n"),
                       m));
    ASSERT_EQ(m.vf.fonts.size(), 1u);
    EXPECT_EQ(m.vf.fonts[0].name, "basea");
    EXPECT_EQ(m.vf.fonts[0].scale, 1 << 20);
    EXPECT_EQ(m.vf.fonts[0].design, ds16);
    tableprovider base;
    base.fonts["basea"] = basea();
    const flat r = flatten(m.vf, m.metrics, dpi16, base.get());
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.font.designsize, ds16);
    EXPECT_EQ(r.font.checksum, m.metrics.checksum);
    EXPECT_EQ(r.font.hppp, fontkit::pixelsperpoint(dpi16));
    ASSERT_EQ(r.font.chars.size(), 4u);
    EXPECT_EQ(r.font.chars[0].code, uint32_t{'a'}); // ascending codes
    // Zero-width and zero-height rules paint nothing, but the flat one
    // still moves the last rule 8 pixels on.
    expectglyph(r.font, 'r', 0, 4,
                {"...##........#", //
                 "..............", //
                 "..............", //
                 "###...........", //
                 "###.#........."});
    // The accent, moved up and right by its packet, reaches above and right
    // of the TFM box (4 x 4 pixels); the special changes nothing.
    expectglyph(r.font, 'a', 0, 7,
                {"..#.", //
                 ".#.#", //
                 "....", //
                 "....", //
                 ".#..", //
                 "#.#.", //
                 "###.", //
                 "#.#."});
    // Parts below the baseline: the reference point stays at row voff.
    expectglyph(r.font, 'p', 0, 0, {"####", "....", "####"});
    expectglyph(r.font, 'e', 0, 0, {});
    const pkchar *a = find(r.font, 'a');
    EXPECT_EQ(a->tfm, 1 << 18);
    EXPECT_EQ(a->dx, fontkit::escapement(1 << 18, ds16, dpi16));
    EXPECT_EQ(a->dx, 4 << 16);
    // The base font was asked for once, at its own size.
    ASSERT_EQ(base.asked.size(), 1u);
    EXPECT_NEAR(base.asked[0].second, dpi16, 1e-9);
}

// Two local fonts at 0.8 and 1.4: each base asked at its own resolution,
// the advances scaled as TeX scales them, and each glyph placed at the
// rounding of its exact position (per-step rounding would put the last A a
// pixel to the right).
TEST(VfFlatten, SelectFontAmongScaledLocalFonts) {
    testlib::tempdir dir;
    madevf m;
    ASSERT_TRUE(makevf(dir, "s",
                       "(DESIGNSIZE R 16.0)\n"
                       "(MAPFONT D 5 (FONTNAME small) (FONTAT R 0.8) (FONTDSIZE R 16.0))\n"
                       "(MAPFONT D 2 (FONTNAME large) (FONTAT R 1.4) (FONTDSIZE R 8.0))\n"
                       "(CHARACTER C x (CHARWD R 1.0) (MAP\n"
                       "  (SETCHAR C A) (SELECTFONT D 2) (SETCHAR C A) (SETCHAR C A)\n"
                       "  (SELECTFONT D 5) (SETCHAR C A)))\n",
                       m));
    tableprovider base;
    base.fonts["small"] = artfont({{'A', px * 4, 0, 1, {"##", "##"}}});
    base.fonts["large"] = artfont({{'A', px * 4, 0, 3, {"####", "####", "####", "####"}}}, 8 << 20);
    const flat r = flatten(m.vf, m.metrics, dpi16, base.get());
    ASSERT_TRUE(r.ok) << r.err;
    expectglyph(r.font, 'x', 0, 3,
                {"...####..####...", //
                 "...####..####...", //
                 "##.####..####.##", //
                 "##.####..####.##"});
    // dpi' = dpi x (s x ds) / d, each font asked once.
    ASSERT_EQ(base.asked.size(), 2u);
    EXPECT_EQ(base.asked[0].first, "small");
    EXPECT_NEAR(base.asked[0].second, dpi16 * 0.8, 1e-4);
    EXPECT_EQ(base.asked[1].first, "large");
    EXPECT_NEAR(base.asked[1].second, dpi16 * 1.4 * 2, 1e-4);
}

// Hand-made packets for the forms vptovf does not write: w, x, y, z with and
// without parameters, put, put_rule, set1, fnt1..4, fnt_num, nop, xxx.
TEST(VfFlatten, EveryDviForm) {
    vffile vf;
    vf.designsize = ds16;
    vf.fonts.push_back({7, 0, 1 << 20, ds16, "", "basea"});
    vf.fonts.push_back({300, 0, 1 << 20, ds16, "", "baseb"});
    const bytevector packet = {
        133, 'A',                                   // put1 A at (0, 0)
        150, 0x05, 0x00, 0x00,                      // w3 5px
        '-',                                        // set_char: 4px on
        147,                                        // w0: h = 14
        155, 0xfe, 0x00, 0x00,                      // x3 -2px: h = 12
        164, 0xfa, 0x00, 0x00,                      // y3 -6px: v = -6
        137, 0,    1,    0,    0,    0, 2, 0,    0, // put_rule 1 x 2 px
        152,                                        // x0: h = 10
        169, 0x02, 0x00, 0x00,                      // z3 2px: v = -4
        236, 0x01, 0x2c,                            // fnt2 300
        'A',                                        // baseb's A at (10, -4), 4px on
        161,                                        // y0: v = -10
        166,                                        // z0: v = -8
        178,                                        // fnt_num_7
        138,                                        // nop
        239, 3,    'a',  'b',  'c',                 // xxx1
        159, 0x08, 0x00, 0x00,                      // down3 8px: v = 0
        146, 0xff, 0xf2, 0x00, 0x00,                // right4 -14px: h = 0
        128, '-',                                   // set1 -
        132, 0,    1,    0x20, 0,    0, 1, 0x20, 0, // set_rule of 1.125 px: 2 x 2 px
    };
    vf.chars.push_back({'q', px * 8, packet});
    vf.chars.push_back({'m', px * 8, {'Z', '-'}}); // basea has no Z
    fontkit::tfm t;
    t.designsize = ds16;
    t.bc = 'm';
    t.ec = 'q';
    t.widths = {px * 8, 0, 0, px * 8, px * 8};
    t.present = {1, 0, 0, 1, 1}; // p is in the TFM, not in the VF
    tableprovider base;
    base.fonts["basea"] = basea();
    base.fonts["baseb"] = artfont({{'A', px * 4, 0, 0, {"#"}}});
    const flat r = flatten(vf, t, dpi16, base.get());
    ASSERT_TRUE(r.ok) << r.err;
    expectglyph(r.font, 'q', 0, 6,
                {"............##", //
                 "..............", //
                 "..........#...", //
                 ".#............", //
                 "#.#...........", //
                 "###.##........", //
                 "#########....."});
    // The missing base character is left out (and advances nothing); the
    // code without a packet is there, empty.
    expectglyph(r.font, 'm', 0, 0, {"####"});
    expectglyph(r.font, 'p', 0, 0, {});
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_NE(r.warnings[0].find("basea has no character 90"), std::string::npos);
    EXPECT_NE(r.warnings[1].find("character 112 has no packet"), std::string::npos);
}

// A provider that flattens virtual bases itself, and refuses a loop.
struct nestingprovider {
    std::filesystem::path dir;
    pkfont art = basea();
    std::deque<pkfont> made;
    std::vector<std::string> active;
    fontkit::baseprovider get() {
        return [this](const vffontdef &d, double dpi, std::string &err) -> const pkfont * {
            if (d.name == "basea")
                return &art;
            for (const std::string &n : active) {
                if (n == d.name) {
                    err = "font loop:";
                    for (const std::string &m : active)
                        err += " " + m + " ->";
                    err += " " + d.name;
                    return nullptr;
                }
            }
            return flattenfile(d.name, dpi, err);
        };
    }
    const pkfont *flattenfile(const std::string &name, double dpi, std::string &err) {
        vffile vf;
        fontkit::tfm t;
        if (!fontkit::readvf(support::readfile(dir / (name + ".vf")), vf, err) ||
            !fontkit::readtfm(support::readfile(dir / (name + ".tfm")), t, err))
            return nullptr;
        active.push_back(name);
        std::vector<std::string> warnings;
        pkfont f;
        const bool ok = fontkit::flattenvf(vf, t, dpi, get(), f, warnings, err);
        active.pop_back();
        if (!ok)
            return nullptr;
        made.push_back(std::move(f));
        return &made.back();
    }
};

TEST(VfFlatten, NestedVirtualFontsAndLoops) {
    testlib::tempdir dir;
    madevf inner, outer, loopa, loopb;
    // inner: a = A with a rule above it; outer: that twice, the second
    // from inner as a 32pt font used at 16pt.
    ASSERT_TRUE(makevf(dir, "inner",
                       vpl16("(CHARACTER C a (CHARWD R 0.25) (MAP\n"
                             "  (PUSH) (MOVEUP R 0.5) (SETRULE R 0.0625 R 0.25) (POP)\n"
                             "  (SETCHAR C A)))\n"),
                       inner));
    ASSERT_TRUE(makevf(dir, "outer",
                       "(DESIGNSIZE R 16.0)\n"
                       "(MAPFONT D 0 (FONTNAME inner) (FONTAT R 1.0) (FONTDSIZE R 16.0))\n"
                       "(MAPFONT D 1 (FONTNAME inner) (FONTAT R 1.0) (FONTDSIZE R 32.0))\n"
                       "(CHARACTER C o (CHARWD R 0.5) (MAP\n"
                       "  (SETCHAR C a) (MOVERIGHT R 0.0625) (SELECTFONT D 1) (SETCHAR C a)))\n",
                       outer));
    ASSERT_TRUE(makevf(dir, "loopa",
                       "(DESIGNSIZE R 16.0)\n"
                       "(MAPFONT D 0 (FONTNAME loopb) (FONTAT R 1.0) (FONTDSIZE R 16.0))\n"
                       "(CHARACTER C a (CHARWD R 0.5) (MAP (SETCHAR C a)))\n",
                       loopa));
    ASSERT_TRUE(makevf(dir, "loopb",
                       "(DESIGNSIZE R 16.0)\n"
                       "(MAPFONT D 0 (FONTNAME loopa) (FONTAT R 1.0) (FONTDSIZE R 16.0))\n"
                       "(CHARACTER C a (CHARWD R 0.5) (MAP (SETCHAR C a)))\n",
                       loopb));
    nestingprovider p;
    p.dir = dir.path();
    std::string err;
    const pkfont *f = p.flattenfile("outer", dpi16, err);
    ASSERT_NE(f, nullptr) << err;
    // The second copy is inner flattened at 36.135 dpi: its moves and rules
    // take half the pixels, its base glyphs are the art provider's, which
    // does not shrink them.
    expectglyph(*f, 'o', 0, 8,
                {"####....", //
                 "........", //
                 "........", //
                 "........", //
                 ".....##.", //
                 ".#....#.", //
                 "#.#..#.#", //
                 "###..###", //
                 "#.#..#.#"});
    err.clear();
    EXPECT_EQ(p.flattenfile("loopa", dpi16, err), nullptr);
    EXPECT_NE(err.find("font loop: loopa -> loopb -> loopa"), std::string::npos) << err;
    EXPECT_NE(err.find("local font 0 (loopb)"), std::string::npos) << err;
}

// A base font of boxes for every code, for the real VFs: each glyph 3 x 3
// pixels on the baseline, half an em wide in the metrics.
pkfont boxes() {
    pkfont f;
    f.designsize = 10 << 20;
    for (uint32_t c = 0; c < 256; ++c) {
        pkchar ch;
        ch.code = c;
        ch.tfm = 1 << 19;
        ch.raster = glyph{3, 3, 0, 2, bytevector(9, 1)};
        f.chars.push_back(ch);
    }
    return f;
}

fontkit::baseprovider boxprovider(const pkfont &f) {
    return [&f](const vffontdef &, double, std::string &) { return &f; };
}

// ptmr8t's Abreve (T1 code 0200): (PUSH) (MOVEDOWN R -0.223999)
// (MOVERIGHT R 0.194995) (SETCHAR O 13) (POP) (SETCHAR C A), as vftovp
// shows it. At 300 dpi and 10pt the breve's box sits 9 pixels up and 8
// right of the A's.
TEST(VfFlatten, RealTimesAbreveReachesAboveTheA) {
    const std::string vfpath = testlib::kpsewhich("ptmr8t.vf"),
                      tfmpath = testlib::kpsewhich("ptmr8t.tfm");
    if (vfpath.empty() || tfmpath.empty())
        GTEST_SKIP() << "no ptmr8t";
    vffile vf;
    fontkit::tfm t;
    std::string err;
    ASSERT_TRUE(fontkit::readvf(support::readfile(vfpath), vf, err)) << err;
    ASSERT_TRUE(fontkit::readtfm(support::readfile(tfmpath), t, err)) << err;
    ASSERT_EQ(vf.fonts.size(), 1u);
    EXPECT_EQ(vf.fonts[0].name, "ptmr8r");
    EXPECT_EQ(vf.fonts[0].design, 10 << 20);
    EXPECT_EQ(vf.checksum, t.checksum);
    const pkfont box = boxes();
    const flat r = flatten(vf, t, 300, boxprovider(box));
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.font.checksum, t.checksum);
    expectglyph(r.font, 0200, 0, 11,
                {"........###", //
                 "........###", //
                 "........###", //
                 "...........", //
                 "...........", //
                 "...........", //
                 "...........", //
                 "...........", //
                 "...........", //
                 "###........", //
                 "###........", //
                 "###........"});
    const pkchar *c = find(r.font, 0200);
    EXPECT_EQ(c->tfm, t.width(0200));
    EXPECT_EQ(c->dx, fontkit::escapement(t.width(0200), t.designsize, 300));
}

// The VFs and TFMs of the installation, as kpathsea finds them.
const std::map<std::string, std::filesystem::path> &installedvfs() {
    static const auto files = testlib::installedfiles("$VFFONTS", ".vf");
    return files;
}
std::filesystem::path installedtfm(const std::filesystem::path &vf) {
    static const auto files = testlib::installedfiles("$TFMFONTS", ".tfm");
    const auto it = files.find(vf.stem().string() + ".tfm");
    return it == files.end() ? std::filesystem::path() : it->second;
}

// What vftovp says of a VF and its TFM, its property list written to a file: empty when it
// finds nothing wrong.
std::string vftovpcomplaints(const std::filesystem::path &vf, const std::filesystem::path &tfm) {
    testlib::tempdir dir;
    const auto r =
        testlib::runprogram({"vftovp", vf.string(), tfm.string(), "out.vpl"}, dir.path());
    if (r.status != 0)
        return r.output.empty() ? "vftovp failed" : r.output;
    return r.output;
}

// Every installed VF reads, and flattens over box fonts of codes 0..255 (every packet
// interprets: no unknown command, pushes and pops balanced), with checksums and design sizes
// that agree with its TFM. A file we find fault with that vftovp finds fault with too is a
// damaged file of the installation: reported, not failed.
TEST(VfRead, EveryInstalledVf) {
    if (installedvfs().empty())
        GTEST_SKIP() << "kpsewhich finds no VFs";
    const bool vftovp = testlib::findprogram("vftovp").has_value();
    const auto start = std::chrono::steady_clock::now();
    const pkfont box = boxes();
    int read = 0, flattened = 0, damaged = 0;
    for (const auto &[name, path] : installedvfs()) {
        vffile vf;
        std::string fault;
        const std::filesystem::path tp = installedtfm(path);
        if (!fontkit::readvf(support::readfile(path), vf, fault)) {
            fault = "does not read: " + fault;
        } else {
            ++read;
            fontkit::tfm t;
            std::string err;
            if (tp.empty() || !fontkit::readtfm(support::readfile(tp), t, err))
                continue;
            const flat r = flatten(vf, t, 300, boxprovider(box));
            // Every code of the TFM has a packet, and the packets set only codes 0..255.
            if (!r.ok)
                fault = "does not flatten: " + r.err;
            else if (!r.warnings.empty())
                fault = r.warnings[0];
            else
                ++flattened;
        }
        if (fault.empty())
            continue;
        const bool asked = vftovp && !tp.empty();
        const std::string theirs = asked ? vftovpcomplaints(path, tp) : "";
        if (theirs.empty()) {
            ADD_FAILURE() << path << ": " << fault
                          << (asked ? " (vftovp finds nothing wrong)" : " (no vftovp or TFM)");
        } else {
            ++damaged;
            std::cout << "damaged in the installation: " << path << ": " << fault
                      << "; vftovp: " << theirs.substr(0, theirs.find('\n')) << "\n";
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::cout << read << " VFs read, " << flattened << " flattened, " << damaged << " damaged, in "
              << ms << " ms\n";
    EXPECT_GT(read, 100);
}

// What vftovp lists of a VF: its local fonts and the codes it has a MAP
// for (the characters with a packet that the TFM defines).
struct vftovplisting {
    struct font {
        int number = 0;
        std::string name, area;
        uint32_t checksum = 0;
        double at = 0, dsize = 0;
    };
    std::vector<font> fonts;
    std::vector<uint32_t> mapped;
};

vftovplisting parsevftovp(const std::string &text) {
    vftovplisting l;
    std::istringstream in(text);
    std::string line;
    uint32_t code = 0;
    bool infont = false;
    while (std::getline(in, line)) {
        const size_t b = line.find_first_not_of(' ');
        if (b == std::string::npos)
            continue;
        std::istringstream w(line.substr(b));
        std::string key, kind, value;
        w >> key >> kind >> value;
        if (key == "(MAPFONT") {
            l.fonts.emplace_back();
            l.fonts.back().number = std::stoi(value);
            infont = true;
        } else if (key == "(CHARACTER") {
            infont = false;
            code = kind == "C" ? static_cast<uint8_t>(value[0])
                               : static_cast<uint32_t>(std::stoul(value, nullptr, 8));
        } else if (key == "(MAP") {
            l.mapped.push_back(code);
        } else if (infont && line[0] != ' ') {
            infont = false;
        } else if (infont) {
            const auto strip = [](std::string v) { return v.substr(0, v.find(')')); };
            vftovplisting::font &f = l.fonts.back();
            if (key == "(FONTNAME")
                f.name = strip(kind);
            else if (key == "(FONTAREA")
                f.area = strip(kind);
            else if (key == "(FONTCHECKSUM")
                f.checksum = static_cast<uint32_t>(std::stoul(strip(value), nullptr, 8));
            else if (key == "(FONTAT")
                f.at = std::stod(strip(value));
            else if (key == "(FONTDSIZE")
                f.dsize = std::stod(strip(value));
        }
    }
    return l;
}

// readvf against vftovp on about 40 installed VFs spread over all of them:
// the same local fonts and the same characters. A file vftovp finds fault
// with is damaged (EveryInstalledVf reports it) and not compared.
TEST(VfRead, AgreesWithVftovp) {
    if (installedvfs().empty() || !testlib::findprogram("vftovp"))
        GTEST_SKIP() << "no VFs installed or no vftovp";
    std::vector<std::filesystem::path> all;
    for (const auto &e : installedvfs())
        all.push_back(e.second);
    testlib::tempdir dir;
    int compared = 0;
    const size_t step = all.size() / 40 + 1;
    for (size_t i = 0; i < all.size(); i += step) {
        const std::filesystem::path tp = installedtfm(all[i]);
        if (tp.empty())
            continue;
        const auto r =
            testlib::runprogram({"vftovp", all[i].string(), tp.string(), "out.vpl"}, dir.path());
        if (r.status != 0 || !r.output.empty())
            continue;
        vffile vf;
        fontkit::tfm t;
        std::string err;
        ASSERT_TRUE(fontkit::readvf(support::readfile(all[i]), vf, err)) << all[i] << ": " << err;
        ASSERT_TRUE(fontkit::readtfm(support::readfile(tp), t, err)) << tp << ": " << err;
        const vftovplisting l = parsevftovp(support::readtext(dir / "out.vpl"));
        ASSERT_EQ(l.fonts.size(), vf.fonts.size()) << all[i];
        for (size_t k = 0; k < l.fonts.size(); ++k) {
            const vffontdef &d = vf.fonts[k];
            EXPECT_EQ(d.number, l.fonts[k].number) << all[i];
            EXPECT_EQ(d.name, l.fonts[k].name) << all[i];
            EXPECT_EQ(d.area, l.fonts[k].area) << all[i];
            // Where the VF has none, vftovp shows the local font's TFM's.
            if (d.checksum != 0) {
                EXPECT_EQ(d.checksum, l.fonts[k].checksum) << all[i];
            }
            // vftovp's decimals are exact to within a unit of 2^-20.
            EXPECT_NEAR(d.scale / 1048576.0, l.fonts[k].at, 2e-6) << all[i];
            EXPECT_NEAR(d.design / 1048576.0, l.fonts[k].dsize, 2e-6 * l.fonts[k].dsize) << all[i];
        }
        std::vector<uint32_t> mapped;
        for (const fontkit::vfchar &c : vf.chars)
            if (t.exists(static_cast<int>(c.code)))
                mapped.push_back(c.code);
        std::sort(mapped.begin(), mapped.end());
        EXPECT_EQ(mapped, l.mapped) << all[i];
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

// A local font of design size 0 takes the base font's: asked at dpi first,
// then again where its own design size puts it (s x ds = 16pt of an 8pt
// font: twice the resolution).
TEST(VfFlatten, DesignSizeZeroTakesTheBaseFontsOwn) {
    vffile vf;
    vf.designsize = ds16;
    vf.fonts.push_back({0, 0, 1 << 20, 0, "", "basea"});
    vf.chars.push_back({'x', px, {'A'}});
    fontkit::tfm t = testlib::onechar('x', px, ds16).metrics();
    tableprovider base;
    base.fonts["basea"] = basea();
    base.fonts["basea"].designsize = 8 << 20;
    const flat r = flatten(vf, t, dpi16, base.get());
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(base.asked.size(), 2u);
    EXPECT_NEAR(base.asked[0].second, dpi16, 1e-9);
    EXPECT_NEAR(base.asked[1].second, 2 * dpi16, 1e-9);
    expectglyph(r.font, 'x', 0, 3, {".#.", "#.#", "###", "#.#"});
}

// The TFM's design size is the size the font is used at: a VF that says
// 8 pt under a 16 pt TFM has its moves and its local fonts at 16 pt. A move
// of 4 units is 4 pixels, and basea (s = 1, d = 16 pt) is asked at dpi.
TEST(VfFlatten, TheTfmsDesignSizeScalesThePackets) {
    vffile vf;
    vf.designsize = 8 << 20;
    vf.fonts.push_back({0, 0, 1 << 20, ds16, "", "basea"});
    vf.chars.push_back({'x', px, {145, 0x04, 0, 0, 'A'}});
    fontkit::tfm t = testlib::onechar('x', px, ds16).metrics();
    tableprovider base;
    base.fonts["basea"] = basea();
    const flat r = flatten(vf, t, dpi16, base.get());
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(base.asked.size(), 1u);
    EXPECT_NEAR(base.asked[0].second, dpi16, 1e-9);
    expectglyph(r.font, 'x', -4, 3, {".#.", "#.#", "###", "#.#"});
    EXPECT_EQ(r.font.designsize, ds16);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("design size differs"), std::string::npos) << r.warnings[0];
}

// A scale of 2^27 (128 times the size), beyond TeX's, as a hand-made VF may
// have: the A's width of 4 pixels becomes 512, where the second A starts.
TEST(VfFlatten, ScaleBeyondTexsRangeStillScalesWidths) {
    vffile vf;
    vf.designsize = ds16;
    vf.fonts.push_back({0, 0, 1 << 27, ds16, "", "basea"});
    vf.chars.push_back({'x', px, {'A', 'A'}});
    fontkit::tfm t = testlib::onechar('x', px, ds16).metrics();
    tableprovider base;
    base.fonts["basea"] = basea();
    const flat r = flatten(vf, t, dpi16, base.get());
    ASSERT_TRUE(r.ok) << r.err;
    const pkchar *c = find(r.font, 'x');
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->raster.width, 515);
    EXPECT_TRUE(c->raster.at(512, 0) == false && c->raster.at(513, 0));
}

// A VF written byte by byte, to damage at known places.
struct vfbuilder {
    bytevector b;
    void byte(int v) { b.push_back(static_cast<uint8_t>(v)); }
    void num(int64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            byte(static_cast<int>((v >> (8 * i)) & 0xff));
    }
    void pre(int32_t ds = ds16) {
        byte(247), byte(202), byte(2), byte('h'), byte('i'), num(0x12345678, 4), num(ds, 4);
    }
    void fontdef(int number, int32_t s = 1 << 20, int32_t d = ds16,
                 const std::string &name = "basea") {
        byte(243), num(number, 1), num(0, 4), num(s, 4), num(d, 4), byte(0),
            byte(static_cast<int>(name.size()));
        for (char c : name)
            byte(c);
    }
    void shortchar(int code, const bytevector &dvi) {
        byte(static_cast<int>(dvi.size())), byte(code), num(px * 4, 3);
        b.insert(b.end(), dvi.begin(), dvi.end());
    }
    void longchar(uint32_t code, const bytevector &dvi, int64_t pl = -1) {
        byte(242), num(pl < 0 ? static_cast<int64_t>(dvi.size()) : pl, 4), num(code, 4),
            num(px * 4, 4);
        b.insert(b.end(), dvi.begin(), dvi.end());
    }
    void post() {
        do
            byte(248);
        while (b.size() % 4);
    }
};

TEST(VfRead, HandMadeFileAndEveryCutOfIt) {
    vfbuilder v;
    v.pre();
    v.fontdef(0);
    v.fontdef(9, 0x8000, 0, "other");
    v.shortchar('A', {'A'});
    v.longchar(300, {141, 'A', 142});
    v.post();
    vffile vf;
    std::string err;
    ASSERT_TRUE(fontkit::readvf(v.b, vf, err)) << err;
    EXPECT_EQ(vf.checksum, 0x12345678u);
    EXPECT_EQ(vf.designsize, ds16);
    ASSERT_EQ(vf.fonts.size(), 2u);
    EXPECT_EQ(vf.fonts[1].number, 9);
    EXPECT_EQ(vf.fonts[1].scale, 0x8000);
    EXPECT_EQ(vf.fonts[1].design, 0);
    EXPECT_EQ(vf.fonts[1].name, "other");
    ASSERT_EQ(vf.chars.size(), 2u);
    EXPECT_EQ(vf.chars[1].code, 300u);
    EXPECT_EQ(vf.chars[1].tfm, px * 4);
    EXPECT_EQ(vf.chars[1].dvi, (bytevector{141, 'A', 142}));
    // Every cut before the postamble is refused; the postamble needs only
    // its first byte.
    size_t postat = v.b.size();
    while (v.b[postat - 1] == 248)
        --postat;
    for (size_t n = 0; n < v.b.size(); ++n) {
        const bytevector cut(v.b.begin(), v.b.begin() + static_cast<std::ptrdiff_t>(n));
        err.clear();
        EXPECT_EQ(fontkit::readvf(cut, vf, err), n > postat) << n;
        if (n <= postat) {
            EXPECT_FALSE(err.empty()) << n;
        }
    }
}

TEST(VfRead, DamagedFilesAreRefusedWithAMessage) {
    struct damage {
        const char *what;
        std::function<void(vfbuilder &)> make;
        const char *message;
    };
    const damage cases[] = {
        {"wrong id", [](vfbuilder &v) { v.byte(247), v.byte(203); }, "not a VF file"},
        {"comment past the end", [](vfbuilder &v) { v.byte(247), v.byte(202), v.byte(9); },
         "preamble cut short"},
        {"design size 0", [](vfbuilder &v) { v.pre(0), v.post(); }, "design size 0"},
        {"no postamble", [](vfbuilder &v) { v.pre(), v.fontdef(0), v.shortchar('A', {'A'}); },
         "without a postamble"},
        {"name past the end",
         [](vfbuilder &v) {
             v.pre(), v.fontdef(0);
             v.b.resize(v.b.size() - 3); // 2 of the name's 5 bytes left
         },
         "cut short in its name"},
        {"scale 0", [](vfbuilder &v) { v.pre(), v.fontdef(0, 0), v.post(); }, "scale 0"},
        {"negative scale", [](vfbuilder &v) { v.pre(), v.fontdef(0, -5), v.post(); }, "scale -5"},
        {"design size 2048pt",
         [](vfbuilder &v) { v.pre(), v.fontdef(0, 1 << 20, 1 << 31), v.post(); }, "design size"},
        {"empty name", [](vfbuilder &v) { v.pre(), v.fontdef(0, 1 << 20, ds16, ""), v.post(); },
         "no name"},
        {"font number twice", [](vfbuilder &v) { v.pre(), v.fontdef(3), v.fontdef(3), v.post(); },
         "local font 3 defined twice"},
        {"definition after a packet",
         [](vfbuilder &v) { v.pre(), v.shortchar('A', {}), v.fontdef(0), v.post(); },
         "after the character packets"},
        {"code twice",
         [](vfbuilder &v) {
             v.pre(), v.fontdef(0), v.shortchar('A', {}), v.longchar('A', {}), v.post();
         },
         "character 65 defined twice"},
        {"negative packet length",
         [](vfbuilder &v) { v.pre(), v.longchar('A', {}, 0xffffffff), v.post(); },
         "negative packet length"},
        {"packet past the end", [](vfbuilder &v) { v.pre(), v.longchar('A', {}, 1000), v.post(); },
         "runs past the end of the file"},
        {"short_char past the end",
         [](vfbuilder &v) { v.pre(), v.byte(200), v.byte('A'), v.num(0, 3), v.post(); },
         "runs past the end of the file"},
        {"opcode 249 for a packet", [](vfbuilder &v) { v.pre(), v.byte(249), v.post(); },
         "opcode 249"},
        {"junk after the postamble", [](vfbuilder &v) { v.pre(), v.post(), v.byte(0); },
         "junk after the postamble"},
    };
    for (const damage &d : cases) {
        vfbuilder v;
        d.make(v);
        vffile vf;
        std::string err;
        EXPECT_FALSE(fontkit::readvf(v.b, vf, err)) << d.what;
        EXPECT_NE(err.find(d.message), std::string::npos) << d.what << ": " << err;
    }
}

TEST(VfFlatten, DamagedPacketsAreRefusedWithAMessage) {
    bytevector deep(101, 141);
    bytevector far;
    for (int i = 0; i < 40; ++i)
        far.insert(far.end(), {146, 0x7f, 0xff, 0xff, 0xff});
    far.insert(far.end(), {'A'});
    const bytevector huge = {137, 0x7f, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff};
    // A rule of 4000 x 4000 pixels, 20 times over the same place.
    const bytevector big = {137, 0x0f, 0xa0, 0, 0, 0x0f, 0xa0, 0, 0};
    bytevector overpainted;
    for (int k = 0; k < 20; ++k)
        overpainted.insert(overpainted.end(), big.begin(), big.end());
    // One put1 'A' more than a character may paint: the last one is refused.
    bytevector manyparts;
    for (int k = 0; k <= 1 << 16; ++k)
        manyparts.insert(manyparts.end(), {133, 'A'});
    struct damage {
        bytevector dvi;
        const char *message;
    } cases[] = {
        {{139}, "DVI command 139 (bop) at byte 0"},
        {{'A', 140}, "DVI command 140 (eop) at byte 1"},
        {{243, 0}, "243 (fnt_def)"},
        {{247}, "247 (pre)"},
        {{248}, "248 (post)"},
        {{249}, "249 (post_post)"},
        {{250}, "250 (undefined)"},
        {{255}, "255 (undefined)"},
        {{142}, "pop at byte 0 with nothing pushed"},
        {{141, 141, 142}, "1 push(es) without a pop"},
        {deep, "more than 100 pushes deep"},
        {{132, 0, 0, 0}, "DVI command 132 at byte 0 of its packet runs past"},
        {{'A', 130, 0}, "DVI command 130 at byte 1"},
        {{239, 9, 'a'}, "runs past"},
        {{242, 0xff, 0xff, 0xff, 0xf0}, "runs past"},
        {{236, 0, 9}, "selects font 9 at byte 0, which the VF does not define"},
        {{182}, "selects font 11"},
        {far, "too far"},
        {huge, "too large"},
        {overpainted, "would paint more than 268435456 pixels"},
        {manyparts, "more than 65536 glyphs and rules painted, at byte 131072"},
    };
    for (const damage &d : cases) {
        vffile vf;
        vf.designsize = ds16;
        vf.fonts.push_back({0, 0, 1 << 20, ds16, "", "basea"});
        vf.chars.push_back({'x', px, d.dvi});
        fontkit::tfm t = testlib::onechar('x', px, ds16).metrics();
        tableprovider base;
        base.fonts["basea"] = basea();
        const flat r = flatten(vf, t, dpi16, base.get());
        EXPECT_FALSE(r.ok) << d.message;
        EXPECT_NE(r.err.find(d.message), std::string::npos) << d.message << ": " << r.err;
        EXPECT_NE(r.err.find("character 120"), std::string::npos) << r.err;
        EXPECT_TRUE(r.font.chars.empty());
    }
    // Five characters of 4000 x 4000 pixels: more than a font may have.
    {
        vffile vf;
        vf.designsize = ds16;
        fontkit::tfm t;
        t.designsize = ds16;
        t.bc = 'a';
        t.ec = 'e';
        for (uint32_t c = 'a'; c <= 'e'; ++c) {
            vf.chars.push_back({c, px, big});
            t.widths.push_back(px);
            t.present.push_back(1);
        }
        const flat r = flatten(vf, t, dpi16, tableprovider().get());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, "character 101: the font's rasters would take more than 67108864 pixels");
    }
    // A width of 2047 em at 4 x 16 pixels per em: more than an escapement
    // holds.
    {
        vffile vf;
        vf.designsize = ds16;
        vf.chars.push_back({'x', px, {}});
        fontkit::tfm t = testlib::onechar('x', 0x7ff00000, ds16).metrics();
        const flat r = flatten(vf, t, 4 * dpi16, tableprovider().get());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, "character 120: its escapement at this size is more than 32767 pixels");
        EXPECT_TRUE(r.font.chars.empty());
    }
    // A base font the provider cannot make: its message names the font.
    vffile vf;
    vf.designsize = ds16;
    vf.fonts.push_back({4, 0, 1 << 20, ds16, "", "gone"});
    vf.chars.push_back({'x', px, {'A'}});
    fontkit::tfm t = testlib::onechar('x', px, ds16).metrics();
    tableprovider base;
    const flat r = flatten(vf, t, dpi16, base.get());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "local font 4 (gone): no font gone");
}

} // namespace
