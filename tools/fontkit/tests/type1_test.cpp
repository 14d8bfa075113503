// The Type 1 rasteriser on the fonts TeX Live installs (found with
// kpsewhich), and on damaged font files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "fontkit/encfile.h"
#include "fontkit/type1.h"
#include "support/files.h"
#include "testlib/textools.h"
#include "testlib/tfmwriter.h"

namespace {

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
    out.pfb = testlib::kpsewhich(pfb);
    std::string tfmpath = testlib::kpsewhich(tfmname);
    if (out.pfb.empty() || tfmpath.empty())
        return "no " + pfb + " or " + tfmname;
    std::string err;
    if (!fontkit::readtfm(support::readfile(tfmpath), out.metrics, err))
        return tfmname + ": " + err;
    if (!enc.empty()) {
        std::string encpath = testlib::kpsewhich(enc);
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

// Two fonts are the same when every character has the same code, widths
// and raster.
bool samefont(const fontkit::pkfont &a, const fontkit::pkfont &b) {
    if (a.chars.size() != b.chars.size() || a.checksum != b.checksum || a.hppp != b.hppp)
        return false;
    for (size_t i = 0; i < a.chars.size(); ++i) {
        const auto &x = a.chars[i], &y = b.chars[i];
        if (x.code != y.code || x.tfm != y.tfm || x.dx != y.dx ||
            x.raster.width != y.raster.width || x.raster.height != y.raster.height ||
            x.raster.hoff != y.raster.hoff || x.raster.voff != y.raster.voff ||
            x.raster.pixels != y.raster.pixels)
            return false;
    }
    return true;
}

// The PFA form of a PFB file: the binary (eexec) segments in hexadecimal,
// 32 bytes a line; the text segments as they are.
std::vector<uint8_t> pfa(const std::vector<uint8_t> &pfb) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at + 6 <= pfb.size() && pfb[at] == 0x80 && (pfb[at + 1] == 1 || pfb[at + 1] == 2)) {
        const size_t n = pfb[at + 2] | pfb[at + 3] << 8 | pfb[at + 4] << 16 |
                         static_cast<size_t>(pfb[at + 5]) << 24;
        const bool binary = pfb[at + 1] == 2;
        at += 6;
        if (n > pfb.size() - at)
            break;
        for (size_t i = 0; i < n; ++i) {
            if (!binary) {
                out.push_back(pfb[at + i] == '\r' ? '\n' : pfb[at + i]);
                continue;
            }
            const char *hex = "0123456789abcdef";
            out.push_back(static_cast<uint8_t>(hex[pfb[at + i] >> 4]));
            out.push_back(static_cast<uint8_t>(hex[pfb[at + i] & 15]));
            if (i % 32 == 31 || i + 1 == n)
                out.push_back('\n');
        }
        at += n;
    }
    return out;
}

// A Type 1 font made here, of glyphs whose pixels follow from their outlines
// by hand: "square" (code 65) is a 500-unit square 100 units right of the
// origin, advance 700; "huge" (66) a square of 30000 units; "empty" (67) no
// outline. The glyphs are plain outlines with no hints.
namespace tiny {

void num(std::vector<uint8_t> &cs, int v) {
    if (v >= -107 && v <= 107) {
        cs.push_back(static_cast<uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        cs.push_back(static_cast<uint8_t>((v - 108) / 256 + 247));
        cs.push_back(static_cast<uint8_t>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
        cs.push_back(static_cast<uint8_t>((-v - 108) / 256 + 251));
        cs.push_back(static_cast<uint8_t>((-v - 108) % 256));
    } else {
        const auto u = static_cast<uint32_t>(v);
        cs.insert(cs.end(), {255, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                             static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
    }
}

// A charstring of numbers and operators (hsbw 13, rmoveto 21, rlineto 5,
// closepath 9, endchar 14; an operator is written as -1 - code),
// encrypted with the charstring key after lenIV = 4 bytes.
std::vector<uint8_t> charstring(std::initializer_list<int> program) {
    std::vector<uint8_t> plain = {0, 0, 0, 0};
    for (int v : program)
        if (v < 0 && v >= -32)
            plain.push_back(static_cast<uint8_t>(-1 - v));
        else
            num(plain, v);
    std::vector<uint8_t> out;
    uint16_t r = 4330;
    for (uint8_t p : plain) {
        const auto c = static_cast<uint8_t>(p ^ (r >> 8));
        out.push_back(c);
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

constexpr int HSBW = -1 - 13, RMOVETO = -1 - 21, RLINETO = -1 - 5, CLOSEPATH = -1 - 9,
              ENDCHAR = -1 - 14;

std::vector<uint8_t> square(int side) {
    return charstring({100, 700, HSBW, 0, 0, RMOVETO, side, 0, RLINETO, 0, side, RLINETO, -side, 0,
                       RLINETO, CLOSEPATH, ENDCHAR});
}

// The font as a PFA file.
std::vector<uint8_t> pfa() {
    const std::string head = "%!PS-AdobeFont-1.0: Tiny 001\n"
                             "12 dict begin\n"
                             "/FontName /Tiny def\n"
                             "/PaintType 0 def\n"
                             "/FontType 1 def\n"
                             "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                             "/Encoding 256 array\n"
                             "0 1 255 {1 index exch /.notdef put} for\n"
                             "dup 65 /square put\n"
                             "dup 66 /huge put\n"
                             "dup 67 /empty put\n"
                             "readonly def\n"
                             "/FontBBox {0 0 30100 30000} readonly def\n"
                             "currentdict end\n"
                             "currentfile eexec\n";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> glyphs = {
        {".notdef", charstring({0, 0, HSBW, ENDCHAR})},
        {"square", square(500)},
        {"huge", square(30000)},
        {"empty", charstring({0, 300, HSBW, ENDCHAR})},
    };
    std::string priv = "xxxx"; // the four bytes eexec skips
    priv += "dup /Private 8 dict dup begin\n"
            "/RD {string currentfile exch readstring pop} executeonly def\n"
            "/ND {noaccess def} executeonly def\n"
            "/NP {noaccess put} executeonly def\n"
            "/BlueValues [] def\n"
            "/MinFeature {16 16} def\n"
            "/password 5839 def\n"
            "/lenIV 4 def\n"
            "2 index /CharStrings " +
            std::to_string(glyphs.size()) + " dict dup begin\n";
    for (auto &[name, cs] : glyphs) {
        priv += "/" + name + " " + std::to_string(cs.size()) + " RD ";
        priv.append(cs.begin(), cs.end());
        priv += " ND\n";
    }
    priv += "end\nend\nreadonly put\nnoaccess put\n"
            "dup /FontName get exch definefont pop\n"
            "mark currentfile closefile\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    uint16_t r = 55665;
    const char *hex = "0123456789abcdef";
    for (size_t i = 0; i < priv.size(); ++i) {
        const auto c = static_cast<uint8_t>(static_cast<uint8_t>(priv[i]) ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        out.push_back(static_cast<uint8_t>(hex[c >> 4]));
        out.push_back(static_cast<uint8_t>(hex[c & 15]));
        if (i % 32 == 31)
            out.push_back('\n');
    }
    out.push_back('\n');
    for (int i = 0; i < 8; ++i) {
        const std::string zeros(64, '0');
        out.insert(out.end(), zeros.begin(), zeros.end());
        out.push_back('\n');
    }
    const std::string tail = "cleartomark\n";
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Metrics for codes 65..68: widths of 0.7 em, 68 beyond the font's
// encoding.
fontkit::tfm metrics() {
    return testlib::tfmfile{.bc = 65,
                            .ec = 68,
                            .widths = std::vector<uint32_t>(4, 7u << 17),
                            .designsize = 10u << 20,
                            .checksum = 0x12345678}
        .metrics();
}

} // namespace tiny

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
// 999 units, its H 33 to 716 across and 0 to 683 up. The TFM keeps only
// those two: all 256 glyphs at that size pass the font's bound.
TEST(Type1, PixelsPerEmAreDesignSizeTimesDpiOver7227) {
    LOAD_OR_SKIP(in, "lmr10.pfb", "lm-ec.enc", "ec-lmr10.tfm");
    for (int c = in.metrics.bc; c <= in.metrics.ec; ++c)
        if (c != 22 && c != 'H')
            in.metrics.present[static_cast<size_t>(c - in.metrics.bc)] = 0;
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
    testlib::tempdir dir;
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
        {testlib::kpsewhich("lmroman10-regular.otf"), "not a Type 1 font"},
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
    for (auto [slant, extend] :
         {std::pair{100.0, 1.0}, std::pair{0.0, 0.0}, std::pair{0.0, -0.01}, std::pair{0.0, 20.0},
          std::pair{std::nan(""), 1.0}, std::pair{0.0, std::nan("")}}) {
        auto r = render(in, 200, slant, extend, "ptmr8r");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.err.find("ptmr8r"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(render(in, 0).ok);
    EXPECT_FALSE(render(in, 1e9).ok);
}

// At 100000 dpi a 10 pt em is 13837 pixels: glyphs larger than 4096 pixels
// a side are refused one by one with a warning, and keep their widths. The
// TFM keeps only M and the period: all the glyphs within 4096 pixels
// together would pass the font's bound.
TEST(Type1, HugeGlyphsAreRefused) {
    LOAD_OR_SKIP(in, "utmr8a.pfb", "8r.enc", "ptmr8r.tfm");
    for (int c = in.metrics.bc; c <= in.metrics.ec; ++c)
        if (c != 'M' && c != '.')
            in.metrics.present[static_cast<size_t>(c - in.metrics.bc)] = 0;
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

// A PFA file is the same font as its PFB.
TEST(Type1, PfaAndPfbGiveTheSameGlyphs) {
    LOAD_OR_SKIP(in, "lmr10.pfb", "lm-ec.enc", "ec-lmr10.tfm");
    testlib::tempdir dir;
    const auto text = pfa(support::readfile(in.pfb));
    ASSERT_GT(text.size(), 1000u);
    support::writefile(dir / "lmr10.pfa", text);
    installed a = in;
    a.pfb = (dir / "lmr10.pfa").string();
    auto fromb = render(in), froma = render(a);
    ASSERT_TRUE(fromb.ok) << fromb.err;
    ASSERT_TRUE(froma.ok) << froma.err;
    EXPECT_TRUE(samefont(froma.font, fromb.font));
}

// dvidot-mkfonts makes fonts in parallel threads: each call has a FreeType
// of its own, so calls at once give what calls one after another give.
TEST(Type1, CallsInParallelGiveWhatCallsInTurnGive) {
    LOAD_OR_SKIP(lm, "lmr10.pfb", "lm-ec.enc", "ec-lmr10.tfm");
    LOAD_OR_SKIP(times, "utmr8a.pfb", "8r.enc", "ptmr8r.tfm");
    LOAD_OR_SKIP(sym, "usyr.pfb", "", "psyr.tfm");
    struct job {
        const installed *in;
        double slant;
        rendered serial, parallel;
    } jobs[] = {{&lm, 0, {}, {}},        {&times, 0, {}, {}}, {&sym, 0, {}, {}},
                {&times, 0.167, {}, {}}, {&lm, 0.2, {}, {}},  {&sym, -0.1, {}, {}}};
    for (auto &j : jobs)
        j.serial = render(*j.in, 200, j.slant);
    std::vector<std::thread> threads;
    for (auto &j : jobs)
        threads.emplace_back([&j] { j.parallel = render(*j.in, 200, j.slant); });
    for (auto &t : threads)
        t.join();
    for (auto &j : jobs) {
        ASSERT_TRUE(j.serial.ok && j.parallel.ok) << j.serial.err << j.parallel.err;
        EXPECT_TRUE(samefont(j.serial.font, j.parallel.font)) << j.in->pfb << " " << j.slant;
    }
}

// A font cut short anywhere, or with bytes changed, is refused with a
// message naming it or read as far as FreeType can; either way every raster
// fills its box and every code of the TFM has its character.
TEST(Type1, CutAndChangedFontsEndCleanly) {
    LOAD_OR_SKIP(in, "usyr.pfb", "", "psyr.tfm");
    const auto good = support::readfile(in.pfb);
    testlib::tempdir dir;
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t cut = 1; cut < good.size(); cut += good.size() / 23)
        damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    std::mt19937 rng(11);
    // A byte changed in the encrypted part garbles all that follows it (the
    // cipher carries on from the bytes before), so those are bytes changed
    // in the clear text below the encryption, mostly in the charstrings:
    // the font may still open, with glyphs that have gone wrong.
    const size_t start = 6 + (good[2] | good[3] << 8 | good[4] << 16);
    ASSERT_LT(start + 6, good.size());
    ASSERT_EQ(good[start], 0x80);
    ASSERT_EQ(good[start + 1], 2); // the binary segment
    const size_t n = good[start + 2] | good[start + 3] << 8 | good[start + 4] << 16;
    ASSERT_LE(start + 6 + n, good.size());
    const auto eexec = [&](std::vector<uint8_t> &bytes, bool decrypt) {
        uint16_t r = 55665;
        for (size_t i = start + 6; i < start + 6 + n; ++i) {
            const uint8_t in = bytes[i], out = static_cast<uint8_t>(in ^ (r >> 8));
            bytes[i] = out;
            r = static_cast<uint16_t>(((decrypt ? in : out) + r) * 52845u + 22719u);
        }
    };
    auto clear = good, again = good;
    eexec(clear, true);
    again = clear;
    eexec(again, false);
    ASSERT_EQ(again, good);
    ASSERT_NE(std::string(clear.begin(), clear.end()).find("/CharStrings"), std::string::npos);
    for (int i = 0; i < 40; ++i) {
        auto bytes = clear;
        bytes[start + 6 + n / 4 + rng() % (n * 3 / 4)] ^= static_cast<uint8_t>(1 + rng() % 255);
        eexec(bytes, false);
        damaged.push_back(bytes);
    }
    const size_t codes = render(in).font.chars.size();
    int refused = 0, read = 0;
    size_t warned = 0;
    for (size_t i = 0; i < damaged.size(); ++i) {
        installed bad = in;
        bad.pfb = (dir / ("bad" + std::to_string(i) + ".pfb")).string();
        support::writefile(bad.pfb, damaged[i]);
        auto r = render(bad);
        if (!r.ok) {
            ++refused;
            EXPECT_NE(r.err.find(bad.pfb), std::string::npos) << r.err;
            continue;
        }
        ++read;
        warned += r.warnings.size();
        EXPECT_EQ(r.font.chars.size(), codes);
        for (auto &c : r.font.chars)
            EXPECT_EQ(c.raster.pixels.size(),
                      static_cast<size_t>(c.raster.width) * static_cast<size_t>(c.raster.height));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
    std::cout << "[ figure ] " << refused << " damaged fonts refused, " << read << " read with "
              << warned << " warnings\n";
}

// The glyphs of the font made here, where every pixel is known: at 7227 dpi
// a unit is a pixel, so the square is 500 x 500 pixels with its left edge
// 100 right of the origin and its bottom row the reference row; at 200 dpi
// (27.674 pixels per em) its edges fall at 2.77 and 16.60 pixels across and
// 0 and 13.84 up, so the pixel centres inside are columns 3..16 and the 14
// rows above the baseline.
TEST(Type1, OutlinesBecomeThePixelsWhoseCentresTheyHold) {
    testlib::tempdir dir;
    installed in;
    in.pfb = (dir / "tiny.pfa").string();
    support::writefile(in.pfb, tiny::pfa());
    in.metrics = tiny::metrics();
    struct {
        double dpi;
        int side, hoff, voff;
        size_t warnings; // 68, and the huge square at 7227 dpi
    } cases[] = {{7227, 500, -100, 499, 2}, {200, 14, -3, 13, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.dpi);
        auto r = render(in, c.dpi, 0, 1, "tiny");
        ASSERT_TRUE(r.ok) << r.err;
        const auto &g = r.at(65)->raster;
        EXPECT_EQ(g.width, c.side);
        EXPECT_EQ(g.height, c.side);
        EXPECT_EQ(g.hoff, c.hoff);
        EXPECT_EQ(g.voff, c.voff);
        EXPECT_EQ(std::count(g.pixels.begin(), g.pixels.end(), 1), c.side * c.side);
        EXPECT_TRUE(r.at(67)->raster.empty()); // no outline, no pixels, no warning
        // 68 is .notdef in the font's own encoding.
        ASSERT_EQ(r.warnings.size(), c.warnings) << joined(r.warnings);
        EXPECT_NE(r.warnings.back().find("code 68"), std::string::npos) << r.warnings.back();
    }
    // At 200 dpi the huge square is 830 pixels a side, at 1000 dpi 4151:
    // more than 4096, refused.
    auto r = render(in, 1000, 0, 1, "tiny");
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(r.at(66)->raster.empty());
    EXPECT_EQ(r.at(66)->tfm, 7 << 17);
    EXPECT_FALSE(r.at(65)->raster.empty());
    bool refused = false;
    for (auto &w : r.warnings)
        refused |= w.find("code 66") != std::string::npos && w.find("4096") != std::string::npos;
    EXPECT_TRUE(refused) << joined(r.warnings);
    EXPECT_EQ(render(in, 200).at(66)->raster.width, 830);
}

// A TFM that claims a 2000 pt design size makes the square 2490 pixels a
// side at 180 dpi, each glyph within bounds: sixteen codes of it would take
// 99M pixels, more than a font may have. A width of 8 em there is 39850
// pixels, more than an escapement holds.
TEST(Type1, HugeDesignSizeIsRefusedForTheWholeFont) {
    testlib::tempdir dir;
    installed in;
    in.pfb = (dir / "tiny.pfa").string();
    support::writefile(in.pfb, tiny::pfa());
    in.encoding.assign(256, "square");
    in.metrics = tiny::metrics();
    in.metrics.designsize = 2000 << 20;
    in.metrics.bc = 0;
    in.metrics.ec = 15;
    in.metrics.present.assign(16, 1);
    struct {
        int32_t width;
        const char *err;
    } cases[] = {
        {1 << 19,
         "tiny: its glyphs would take more than 64M pixels (design size 2000 pt at 180 dpi)"},
        {8 << 20, "tiny: code 0: its escapement at this size is more than 32767 pixels"},
    };
    for (auto &c : cases) {
        in.metrics.widths.assign(16, c.width);
        auto r = render(in, 180, 0, 1, "tiny");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.font.chars.empty());
    }
}

// Slanting the square by 0.5 at 7227 dpi moves each row right by half its
// height above the baseline: the top row starts 249.5 pixels right of the
// bottom row. Extending by 1.5 makes it 750 wide, and its left edge 150;
// by -1 it is mirrored, 100 to 600 pixels left of the origin.
TEST(Type1, SlantAndExtendOfTheSquare) {
    testlib::tempdir dir;
    installed in;
    in.pfb = (dir / "tiny.pfa").string();
    support::writefile(in.pfb, tiny::pfa());
    in.metrics = tiny::metrics();
    auto slanted = render(in, 7227, 0.5), wide = render(in, 7227, 0, 1.5);
    ASSERT_TRUE(slanted.ok && wide.ok);
    const auto &s = slanted.at(65)->raster, &w = wide.at(65)->raster;
    auto firstblack = [](const fontkit::glyph &g, int y) {
        for (int x = 0; x < g.width; ++x)
            if (g.at(x, y))
                return x - g.hoff;
        return -1000;
    };
    EXPECT_EQ(s.height, 500);
    EXPECT_EQ(firstblack(s, s.height - 1), 100);
    EXPECT_NEAR(firstblack(s, 0), 100 + 249.5, 1.0);
    EXPECT_EQ(w.width, 750);
    EXPECT_EQ(w.height, 500);
    EXPECT_EQ(w.hoff, -150);
    auto mirrored = render(in, 7227, 0, -1);
    ASSERT_TRUE(mirrored.ok) << mirrored.err;
    const auto &m = mirrored.at(65)->raster;
    EXPECT_EQ(m.width, 500);
    EXPECT_EQ(m.hoff, 600);
    EXPECT_EQ(m.voff, 499);
}

} // namespace
