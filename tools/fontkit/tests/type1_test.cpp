// The Type 1 rasteriser on the fonts TeX Live installs (found with
// kpsewhich), and on damaged font files.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "fontkit/encfile.h"
#include "fontkit/type1.h"
#include "support/files.h"
#include "testlib/textools.h"

namespace {

std::string kpsewhich(const std::string &name) {
    testlib::TempDir dir;
    auto r = testlib::run_program({"kpsewhich", name}, dir.path());
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return r.status == 0 ? out : std::string();
}

// A font of the installation: its outlines, encoding (empty for the
// built-in one) and metrics.
struct installed {
    std::string pfb;
    std::vector<std::string> encoding;
    fontkit::tfm metrics;
};

// Loads the files or skips the test when the installation lacks them.
#define LOAD_OR_SKIP(var, pfbname, encname, tfmname)                                               \
    installed var;                                                                                 \
    if (std::string why = load(var, pfbname, encname, tfmname); !why.empty())                      \
    GTEST_SKIP() << why

std::string load(installed &out, const std::string &pfb, const std::string &enc,
                 const std::string &tfmname) {
    out.pfb = kpsewhich(pfb);
    std::string tfmpath = kpsewhich(tfmname);
    if (out.pfb.empty() || tfmpath.empty())
        return "no " + pfb + " or " + tfmname;
    std::string err;
    if (!fontkit::readtfm(support::readfile(tfmpath), out.metrics, err))
        return tfmname + ": " + err;
    if (!enc.empty()) {
        std::string encpath = kpsewhich(enc);
        if (encpath.empty())
            return "no " + enc;
        auto text = support::readfile(encpath);
        if (!fontkit::parseenc(
                std::string_view(reinterpret_cast<const char *>(text.data()), text.size()),
                out.encoding, err))
            return enc + ": " + err;
    }
    return {};
}

struct rendered {
    bool ok = false;
    fontkit::pkfont font;
    std::vector<std::string> warnings;
    std::string err;
    const fontkit::pkchar *at(uint32_t code) const {
        for (auto &c : font.chars)
            if (c.code == code)
                return &c;
        return nullptr;
    }
};

rendered render(const installed &in, double dpi = 200, double slant = 0, double extend = 1,
                const std::string &tfmname = "test") {
    fontkit::mapentry e;
    e.tfmname = tfmname;
    e.slant = slant;
    e.extend = extend;
    rendered r;
    r.ok =
        fontkit::rasterisetype1(in.pfb, e, in.encoding, in.metrics, dpi, r.font, r.warnings, r.err);
    return r;
}

std::string picture(const fontkit::glyph &g) {
    std::string s;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x)
            s += g.at(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// The black pixels' mean column in a row, relative to the reference point.
double meancolumn(const fontkit::glyph &g, int y) {
    double sum = 0;
    int n = 0;
    for (int x = 0; x < g.width; ++x)
        if (g.at(x, y)) {
            sum += x - g.hoff;
            ++n;
        }
    return n ? sum / n : 0;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (auto &l : lines)
        s += l + "\n";
    return s;
}

// Three fonts as the map file combines them: by an .enc file (Latin Modern,
// URW Times) and by the font's own encoding (Symbol). Every code of the TFM
// gets a character, and a code whose name the font lacks a warning.
TEST(Type1, RealFontsGiveEveryCodeOfTheTfm) {
    struct {
        const char *pfb, *enc, *tfm;
        uint32_t code;     // a code whose glyph is checked
        int width, height; // its box at 200 dpi
        size_t nonblank;   // at least this many characters have pixels
    } cases[] = {
        {"lmr10.pfb", "lm-ec.enc", "ec-lmr10.tfm", 'H', 19, 19, 240},
        {"utmr8a.pfb", "8r.enc", "ptmr8r.tfm", 'A', 20, 18, 220},
        {"usyr.pfb", "", "psyr.tfm", 'a', 16, 14, 180}, // alpha
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.pfb);
        LOAD_OR_SKIP(in, c.pfb, c.enc, c.tfm);
        auto r = render(in);
        ASSERT_TRUE(r.ok) << r.err;
        EXPECT_TRUE(r.warnings.empty()) << joined(r.warnings);
        size_t defined = 0, nonblank = 0;
        for (int code = in.metrics.bc; code <= in.metrics.ec; ++code)
            defined += in.metrics.exists(code);
        for (auto &ch : r.font.chars)
            nonblank += !ch.raster.empty();
        EXPECT_EQ(r.font.chars.size(), defined);
        EXPECT_GE(nonblank, c.nonblank);
        auto *ch = r.at(c.code);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->raster.width, c.width) << picture(ch->raster);
        EXPECT_EQ(ch->raster.height, c.height) << picture(ch->raster);
        // These letters stand on the baseline: the bottom row is the
        // reference row.
        EXPECT_EQ(ch->raster.voff, ch->raster.height - 1);
    }
}

// 8r names dotlessj at code 18, which URW Times lacks. ptmr8r.tfm, made from
// Adobe's metrics, does not define the code either; a TFM that does gets a
// blank character of its width and a warning naming the glyph and code.
TEST(Type1, GlyphMissingFromTheFontIsBlankWithAWarning) {
    LOAD_OR_SKIP(in, "utmr8a.pfb", "8r.enc", "ptmr8r.tfm");
    ASSERT_EQ(in.encoding[18], "dotlessj");
    auto &m = in.metrics;
    ASSERT_FALSE(m.exists(18));
    ASSERT_LE(m.bc, 18);
    m.present[18 - m.bc] = 1;
    m.widths[18 - m.bc] = m.width('i');
    in.encoding[19] = ".notdef"; // ff, not in the TFM either
    m.present[19 - m.bc] = 1;
    m.widths[19 - m.bc] = 1 << 19;
    auto r = render(in, 200, 0, 1, "ptmr8r");
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(r.warnings.size(), 2u) << joined(r.warnings);
    EXPECT_NE(r.warnings[0].find("code 18"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("/dotlessj"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("utmr8a.pfb"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[1].find("code 19"), std::string::npos) << r.warnings[1];
    EXPECT_NE(r.warnings[1].find(".notdef"), std::string::npos) << r.warnings[1];
    for (uint32_t code : {18u, 19u}) {
        auto *ch = r.at(code);
        ASSERT_NE(ch, nullptr);
        EXPECT_TRUE(ch->raster.empty());
        EXPECT_EQ(ch->tfm, m.width(static_cast<int>(code)));
    }
}

// The preamble and each character's widths come from the TFM: the fix_word
// unchanged and its escapement at the resolution, not rounded to a pixel.
TEST(Type1, PkFieldsComeFromTheTfm) {
    LOAD_OR_SKIP(in, "lmr10.pfb", "lm-ec.enc", "ec-lmr10.tfm");
    for (double dpi : {200.0, 173.6}) {
        auto r = render(in, dpi);
        ASSERT_TRUE(r.ok) << r.err;
        EXPECT_EQ(r.font.checksum, in.metrics.checksum);
        EXPECT_EQ(r.font.designsize, 10 << 20);
        EXPECT_EQ(r.font.hppp, fontkit::pixelsperpoint(dpi));
        EXPECT_EQ(r.font.vppp, r.font.hppp);
        uint32_t last = 0;
        bool first = true;
        for (auto &ch : r.font.chars) {
            EXPECT_TRUE(first || ch.code > last) << "codes in ascending order";
            first = false;
            last = ch.code;
            EXPECT_EQ(ch.tfm, in.metrics.width(static_cast<int>(ch.code))) << ch.code;
            EXPECT_EQ(ch.dx, fontkit::escapement(ch.tfm, in.metrics.designsize, dpi));
            EXPECT_EQ(ch.dy, 0);
        }
    }
    // The em dash of Latin Modern is 999 units wide: 27.646 pixels at 200
    // dpi, whose pixel centres cover 28 columns; its escapement is one em.
    auto r = render(in, 200);
    auto *dash = r.at(22);
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->raster.width, 28) << picture(dash->raster);
    EXPECT_NEAR(dash->dx / 65536.0, 27.674, 0.001);
}

// A 10 pt font has 10 x dpi / 72.27 pixels per em: 1000 at 7227 dpi, where
// a unit of the outlines is a pixel. The em dash of Latin Modern spans 0 to
// 999 units, its H 33 to 716 across and 0 to 683 up.
TEST(Type1, PixelsPerEmAreDesignSizeTimesDpiOver7227) {
    LOAD_OR_SKIP(in, "lmr10.pfb", "lm-ec.enc", "ec-lmr10.tfm");
    auto r = render(in, 7227);
    ASSERT_TRUE(r.ok) << r.err;
    auto *dash = r.at(22);
    auto *h = r.at('H');
    ASSERT_TRUE(dash && h);
    EXPECT_EQ(dash->raster.width, 999);
    EXPECT_EQ(dash->raster.hoff, 0);
    EXPECT_EQ(h->raster.width, 683);
    EXPECT_EQ(h->raster.height, 683);
    EXPECT_EQ(h->raster.hoff, -33);
    EXPECT_EQ(h->raster.voff, 682);
}

// SlantFont leans the glyph: rows move right by slant x their height above
// the baseline. ExtendFont scales it across. The reference point stays at
// the foot of the glyph.
TEST(Type1, SlantAndExtendTransformTheOutlines) {
    LOAD_OR_SKIP(in, "utmr8a.pfb", "8r.enc", "ptmr8r.tfm");
    auto upright = render(in), slanted = render(in, 200, 0.167), narrow = render(in, 200, 0, 0.82),
         wide = render(in, 200, 0, 1.2);
    for (auto *r : {&upright, &slanted, &narrow, &wide})
        ASSERT_TRUE(r->ok) << r->err;
    // The I of Times is a plain stem with serifs: 18 rows at 200 dpi.
    const auto &u = upright.at('I')->raster, &s = slanted.at('I')->raster;
    ASSERT_EQ(u.height, 18) << picture(u);
    ASSERT_EQ(s.height, 18) << picture(s);
    const double rise = u.voff; // the top row's height above the reference row
    EXPECT_NEAR(meancolumn(u, 0) - meancolumn(u, u.height - 1), 0.0, 0.6) << picture(u);
    EXPECT_NEAR(meancolumn(s, 0) - meancolumn(s, s.height - 1), 0.167 * rise, 0.8) << picture(s);
    EXPECT_NEAR(meancolumn(s, s.voff), meancolumn(u, u.voff), 0.6) << "the foot stays";
    // The M: wider and narrower by the factor, on the same rows.
    const auto &um = upright.at('M')->raster;
    for (auto [r, factor] : {std::pair{&narrow, 0.82}, std::pair{&wide, 1.2}}) {
        const auto &m = r->at('M')->raster;
        EXPECT_NEAR(m.width, um.width * factor, 1.0) << factor << "\n" << picture(m);
        EXPECT_EQ(m.height, um.height);
        EXPECT_EQ(m.voff, um.voff);
    }
}

// Damaged and hostile font files end with false and a message naming the
// file and what FreeType found; map entries out of range are refused.
TEST(Type1, DamagedFontsAreRefusedWithAMessage) {
    LOAD_OR_SKIP(in, "utmr8a.pfb", "8r.enc", "ptmr8r.tfm");
    const auto good = support::readfile(in.pfb);
    ASSERT_GT(good.size(), 1000u);
    testlib::TempDir dir;
    std::vector<uint8_t> noise(20000);
    std::mt19937 rng(7);
    for (auto &b : noise)
        b = static_cast<uint8_t>(rng());
    // The clear-text part alone: the header and the first eexec bytes.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 2000);
    std::map<std::string, std::vector<uint8_t>> files = {
        {"empty.pfb", {}}, {"noise.pfb", noise}, {"cut.pfb", cut}};
    for (auto &[name, bytes] : files)
        support::writefile(dir / name, bytes);
    struct {
        std::string file, says;
    } cases[] = {
        {(dir / "empty.pfb").string(), "not a font FreeType can read"},
        {(dir / "noise.pfb").string(), "not a font FreeType can read"},
        {(dir / "cut.pfb").string(), "not a font FreeType can read"},
        {(dir / "missing.pfb").string(), "cannot open"},
        {dir.path().string(), "not a regular file"},
        {kpsewhich("lmroman10-regular.otf"), "not a Type 1 font"},
    };
    for (auto &c : cases) {
        if (c.file.empty())
            continue;
        SCOPED_TRACE(c.file);
        installed bad = in;
        bad.pfb = c.file;
        auto r = render(bad);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    for (auto [slant, extend] : {std::pair{100.0, 1.0}, std::pair{0.0, 0.0}, std::pair{0.0, -1.0},
                                 std::pair{std::nan(""), 1.0}}) {
        auto r = render(in, 200, slant, extend, "ptmr8r");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.err.find("ptmr8r"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(render(in, 0).ok);
    EXPECT_FALSE(render(in, 1e9).ok);
}

// At 100000 dpi a 10 pt em is 13837 pixels: glyphs larger than 4096 pixels
// a side are refused one by one with a warning, and keep their widths.
TEST(Type1, HugeGlyphsAreRefused) {
    LOAD_OR_SKIP(in, "utmr8a.pfb", "8r.enc", "ptmr8r.tfm");
    auto r = render(in, 100000, 0, 1, "ptmr8r");
    ASSERT_TRUE(r.ok) << r.err;
    auto *m = r.at('M');
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->raster.empty());
    EXPECT_EQ(m->tfm, in.metrics.width('M'));
    bool named = false;
    for (auto &w : r.warnings)
        named |= w.find("code 77") != std::string::npos && w.find("4096") != std::string::npos;
    EXPECT_TRUE(named) << joined(r.warnings);
    auto *period = r.at('.');
    ASSERT_NE(period, nullptr);
    EXPECT_FALSE(period->raster.empty()) << "a period of some 1700 pixels is made";
}

} // namespace
