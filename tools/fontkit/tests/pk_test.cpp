// The PK writer and reader against pktype, gftopk's own files, and each other.
#include "fontkit/pkread.h"
#include "fontkit/pkwrite.h"

#include "testlib/bytes.h"
#include "testlib/gfwriter.h"
#include "testlib/glyph.h"
#include "testlib/pkwriter.h"
#include "testlib/textools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace fontkit;

namespace {

#define REQUIRE_PROGRAM(name)                                                                      \
    do {                                                                                           \
        if (!testlib::findprogram(name))                                                           \
            GTEST_SKIP() << name << " is not on PATH";                                             \
    } while (0)

glyph art(const std::vector<std::string> &rows, int hoff, int voff) {
    const testlib::bitmap b = testlib::fromart(rows);
    glyph g;
    g.width = b.width;
    g.height = b.height;
    g.hoff = hoff;
    g.voff = voff;
    g.pixels = b.pixels;
    return g;
}

testlib::bitmap bitmap(const glyph &g) {
    testlib::bitmap b;
    b.width = g.empty() ? 0 : g.width;
    b.height = g.empty() ? 0 : g.height;
    if (!g.empty())
        b.pixels = g.pixels;
    return b;
}

pkchar ch(uint32_t code, glyph g, int32_t tfm, int32_t dx, int32_t dy = 0) {
    pkchar c;
    c.code = code;
    c.tfm = tfm;
    c.dx = dx;
    c.dy = dy;
    c.raster = std::move(g);
    return c;
}

// A w x h glyph of pseudo-random pixels: the run counts lose to the bitmap.
glyph noise(int w, int h) {
    glyph g;
    g.width = w;
    g.height = h;
    g.pixels.resize(static_cast<size_t>(w) * h);
    uint32_t x = 12345;
    for (auto &p : g.pixels) {
        x = x * 1103515245 + 12345;
        p = (x >> 16) & 1;
    }
    return g;
}

const std::vector<std::string> ring = {
    "....######....", "..##########..", ".###......###.", "###........###", "###........###",
    "###........###", ".###......###.", "..##########..", "....######....",
};

testlib::pktypefile pktype(const std::vector<uint8_t> &pk, std::string *output = nullptr) {
    testlib::tempdir dir;
    testlib::writefilebytes(dir / "t.pk", pk);
    const testlib::runresult r = testlib::runprogram({"pktype", "t.pk"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    if (output)
        *output = r.output;
    return testlib::parsepktype(r.output);
}

// A pktype listing as a font: what gftopk wrote, field by field.
pkfont fromlisting(const testlib::pktypefile &l) {
    pkfont f;
    f.comment = l.comment;
    f.designsize = static_cast<int32_t>(l.designsize);
    f.checksum = l.checksum;
    f.hppp = static_cast<int32_t>(l.hppp);
    f.vppp = static_cast<int32_t>(l.vppp);
    for (const testlib::pktypechar &c : l.chars) {
        glyph g;
        g.width = c.bitmap.width;
        g.height = c.bitmap.height;
        g.hoff = c.hoff;
        g.voff = c.voff;
        g.pixels = c.bitmap.pixels;
        f.chars.push_back(ch(c.code, std::move(g), c.tfm, c.dx, c.dy));
    }
    return f;
}

// Glyphs are equal when their boxes, reference points and pixels are; a glyph of no pixels
// equals any other of no pixels at the same reference point.
testing::AssertionResult samefont(const pkfont &a, const pkfont &b) {
    if (a.comment != b.comment || a.designsize != b.designsize || a.checksum != b.checksum ||
        a.hppp != b.hppp || a.vppp != b.vppp)
        return testing::AssertionFailure() << "preambles differ";
    if (a.chars.size() != b.chars.size())
        return testing::AssertionFailure()
               << a.chars.size() << " characters against " << b.chars.size();
    for (size_t i = 0; i < a.chars.size(); ++i) {
        const pkchar &p = a.chars[i], &q = b.chars[i];
        if (p.code != q.code || p.tfm != q.tfm || p.dx != q.dx || p.dy != q.dy ||
            p.raster.hoff != q.raster.hoff || p.raster.voff != q.raster.voff ||
            !(bitmap(p.raster) == bitmap(q.raster)))
            return testing::AssertionFailure() << "character " << i << " (code " << p.code
                                               << ", against code " << q.code << ") differs";
    }
    return testing::AssertionSuccess();
}

// The offset of the first byte in which two files differ, npos when they are the same.
size_t firstdifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

pkfont smallfont() {
    pkfont f;
    f.comment = "fontkit test";
    f.designsize = 10 << 20;
    f.checksum = 0x12345678;
    f.hppp = pixelsperpoint(180);
    f.vppp = pixelsperpoint(180);
    return f;
}

} // namespace

// Every packet form, chosen by the fields it must hold, reads back in pktype with every field
// and pixel as written; the long form keeps a dx with fraction bits and a dy.
namespace {

struct FormCase {
    const char *name;
    pkchar c;
    int form; // flag mod 8: 0 short (0..3), 4 extended short (4..6), 7 long
};

const int32_t em = 1 << 20;
const FormCase formcases[] = {
    {"short", ch(1, art(ring, 1, 8), em / 2, 16 << 16), 0},
    {"short, negative offsets", ch(2, art(ring, -3, -2), em / 2, 255 << 16), 0},
    {"fraction of a pixel in dx", ch(3, art(ring, 1, 8), em / 2, (16 << 16) + 12345), 7},
    {"one unit of fraction", ch(4, art(ring, 1, 8), em / 2, (16 << 16) + 1), 7},
    {"dy", ch(5, art(ring, 1, 8), em / 2, 16 << 16, 3 << 16), 7},
    {"negative dx", ch(6, art(ring, 1, 8), em / 2, -(16 << 16)), 7},
    {"dm of 256", ch(7, art(ring, 1, 8), em / 2, 256 << 16), 4},
    {"hoff of 128", ch(8, art(ring, 128, 8), em / 2, 16 << 16), 4},
    {"voff below -128", ch(9, art(ring, 1, -129), em / 2, 16 << 16), 4},
    {"TFM width of 16 design sizes", ch(10, art(ring, 1, 8), 16 * em, 16 << 16), 7},
    {"negative TFM width", ch(11, art(ring, 1, 8), -em / 2, 16 << 16), 7},
    {"width 256", ch(12, noise(256, 2), em, 260 << 16), 4},
    {"raster over 1015 bytes", ch(13, noise(100, 90), em, 100 << 16), 4},
    {"hoff beyond 16 bits", ch(14, art(ring, 40000, 8), em / 2, 16 << 16), 7},
    {"no pixels", ch(15, glyph{}, em / 3, 6 << 16), 0},
    {"no rows", ch(16, art(std::vector<std::string>{}, 0, 0), em / 3, (6 << 16) + 7), 7},
    {"code 300", ch(300, art(ring, 1, 8), em / 2, 16 << 16), 7},
};

pkfont formfont() {
    pkfont f = smallfont();
    for (const FormCase &c : formcases)
        f.chars.push_back(c.c);
    return f;
}

} // namespace

TEST(WritePk, PktypeAgreesOnEveryFieldAndGlyph) {
    REQUIRE_PROGRAM("pktype");
    const pkfont f = formfont();
    const std::vector<uint8_t> pk = writepk(f);
    ASSERT_EQ(pk.size() % 4, 0u);
    size_t post = pk.size() - 1;
    while (post > 0 && pk[post] == 246)
        --post;
    EXPECT_EQ(pk[post], 245);
    EXPECT_LT(pk.size() - 1 - post, 4u);

    std::string output;
    const testlib::pktypefile l = pktype(pk, &output);
    EXPECT_EQ(output.find("Bad"), std::string::npos) << output;
    EXPECT_EQ(l.comment, f.comment);
    EXPECT_EQ(l.designsize, static_cast<uint32_t>(f.designsize));
    EXPECT_EQ(l.checksum, f.checksum);
    EXPECT_EQ(l.hppp, static_cast<uint32_t>(f.hppp));
    EXPECT_EQ(l.vppp, static_cast<uint32_t>(f.vppp));
    ASSERT_EQ(l.chars.size(), std::size(formcases));
    for (size_t i = 0; i < l.chars.size(); ++i) {
        const FormCase &c = formcases[i];
        const testlib::pktypechar &p = l.chars[i];
        SCOPED_TRACE(c.name);
        const int form = p.flag & 7;
        EXPECT_EQ(form < 4 ? 0 : form < 7 ? 4 : 7, c.form) << "flag " << p.flag;
        EXPECT_EQ(p.code, c.c.code);
        EXPECT_EQ(p.tfm, c.c.tfm);
        EXPECT_EQ(p.dx, c.c.dx);
        EXPECT_EQ(p.dy, c.c.dy);
        EXPECT_EQ(p.hoff, c.c.raster.hoff);
        EXPECT_EQ(p.voff, c.c.raster.voff);
        EXPECT_TRUE(p.bitmap == bitmap(c.c.raster));
    }
}

// The characters go out in ascending code whatever their order in the font, and are read back
// in that order.
TEST(WritePk, CharactersGoOutInAscendingCode) {
    REQUIRE_PROGRAM("pktype");
    pkfont f = smallfont();
    for (uint32_t code : {66u, 300u, 65u, 0u})
        f.chars.push_back(ch(code, art({"#"}, 0, 0), 1 << 19, 2 << 16));
    std::vector<uint32_t> codes;
    for (const testlib::pktypechar &c : pktype(writepk(f)).chars)
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 65, 66, 300}));
    pkfont back;
    std::string err;
    ASSERT_TRUE(readpk(writepk(f), back, err)) << err;
    codes.clear();
    for (const pkchar &c : back.chars)
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 65, 66, 300}));
}

// A font is refused, not written, when the file would be damaged: a code given twice, a glyph
// whose pixels do not fill its box.
TEST(WritePk, RefusesWhatNoPkFileHolds) {
    pkfont twice = smallfont();
    for (uint32_t code : {7u, 9u, 7u})
        twice.chars.push_back(ch(code, art({"#"}, 0, 0), 1 << 19, 2 << 16));
    EXPECT_THROW(writepk(twice), std::invalid_argument);
    pkfont torn = smallfont();
    torn.chars.push_back(ch(1, art({"##", "##"}, 0, 1), 1 << 19, 3 << 16));
    torn.chars[0].raster.pixels.pop_back();
    EXPECT_THROW(writepk(torn), std::invalid_argument);
}

// At each edge of a packet form, gftopk and writepk choose alike: the same font through GF and
// gftopk gives writepk's bytes. The edges: dm 255 and 256, hoff and voff at the ends of a signed
// byte, a TFM width of 2^24 - 1 and 2^24, a dx with fraction bits, a dy, a negative dx, and
// rasters of 1015 and 1016 bytes (a short packet length of 1023 and 1024) and of 196594 and
// 196595 bytes (an extended one of 196607 and 196608).
TEST(WritePk, FormsChangeWhereGftopksDo) {
    REQUIRE_PROGRAM("gftopk");
    const std::vector<std::string> a = {".##.", "#..#", "####", "#..#"};
    pkfont f = smallfont();
    f.comment = "edges";
    uint32_t code = 0;
    const auto add = [&](glyph g, int32_t tfm, int32_t dx, int32_t dy = 0) {
        f.chars.push_back(ch(code++, std::move(g), tfm, dx, dy));
    };
    add(art(a, 0, 3), em / 2, 255 << 16);
    add(art(a, 0, 3), em / 2, 256 << 16);
    for (const int off : {127, 128, -128, -129}) {
        add(art(a, off, 3), em / 2, 5 << 16);
        add(art(a, 0, off), em / 2, 5 << 16);
    }
    add(art(a, 0, 3), (1 << 24) - 1, 5 << 16);
    add(art(a, 0, 3), 1 << 24, 5 << 16);
    add(art(a, 0, 3), em / 2, (5 << 16) + 1);
    add(art(a, 0, 3), em / 2, (5 << 16) + 0xffff);
    add(art(a, 0, 3), em / 2, 5 << 16, -(2 << 16));
    add(art(a, 0, 3), em / 2, -(5 << 16));
    // Pixels at random take the bitmap: w x h / 8 bytes, rounded up.
    for (const auto &[w, h] : {std::pair{116, 70}, {127, 64}, {1125, 1398}, {1911, 823}})
        add(noise(w, h), em, (w + 2) << 16);

    testlib::gfwriter gf(f.comment);
    for (const pkchar &c : f.chars) {
        testlib::gfcharacter g;
        g.code = c.code;
        g.bitmap = bitmap(c.raster);
        g.hoff = c.raster.hoff;
        g.voff = c.raster.voff;
        g.tfm = c.tfm;
        g.dx = c.dx;
        g.dy = c.dy;
        g.locator = testlib::gfloc::charloc;
        gf.character(g);
    }
    gf.post({.designsize = static_cast<uint32_t>(f.designsize),
             .checksum = f.checksum,
             .hppp = static_cast<uint32_t>(f.hppp),
             .vppp = static_cast<uint32_t>(f.vppp)});
    testlib::tempdir dir;
    testlib::writefilebytes(dir / "edges.gf", gf.finish());
    const testlib::runresult r =
        testlib::runprogram({"gftopk", "edges.gf", "edges.pk"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> ref = testlib::readfilebytes(dir / "edges.pk");
    const std::vector<uint8_t> mine = writepk(f);
    EXPECT_EQ(mine.size(), ref.size());
    EXPECT_EQ(firstdifference(mine, ref), std::string::npos);
}

namespace {

// A font that gftopk packed: the fixture of the fuzzers, Metafont's fonts in the printer's
// mode, as the end-to-end tests make them, and PK files that TeX Live installs.
struct GftopkFont {
    const char *name;
    const char *font;                // a Metafont font, or nullptr
    const char *mag = nullptr;       // for mf
    const char *installed = nullptr; // a file under TEXMFDIST/fonts/pk
};

void PrintTo(const GftopkFont &g, std::ostream *os) { *os << g.name; }

class Gftopk : public testing::TestWithParam<GftopkFont> {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAM("pktype");
        const GftopkFont g = GetParam();
        if (g.installed) {
            REQUIRE_PROGRAM("kpsewhich");
            std::string top =
                testlib::runprogram({"kpsewhich", "-var-value", "TEXMFDIST"}, dir_.path()).output;
            while (!top.empty() && (top.back() == '\n' || top.back() == '\r'))
                top.pop_back();
            const std::filesystem::path path =
                std::filesystem::path(top) / "fonts/pk" / g.installed;
            if (top.empty() || !std::filesystem::is_regular_file(path))
                GTEST_SKIP() << "no " << g.installed << " installed";
            bytes_ = testlib::readfilebytes(path);
        } else if (!g.font) {
            bytes_ = testlib::readfilebytes(std::filesystem::path(DVIDOT_SOURCE_DIR) /
                                            "fuzz/corpus/fuzz_pk/cmr10-174.pk");
        } else {
            REQUIRE_PROGRAM("mf");
            REQUIRE_PROGRAM("gftopk");
            const testlib::runresult mf =
                testlib::runprogram({"mf", std::string("\\mode:=lqlores; mag:=") + g.mag +
                                               "; nonstopmode; input " + g.font},
                                    dir_.path());
            std::filesystem::path gf;
            for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
                if (e.path().extension().string().ends_with("gf"))
                    gf = e.path();
            if (gf.empty())
                GTEST_SKIP() << "mf could not make " << g.font << ": " << mf.output.substr(0, 2000);
            const testlib::runresult r =
                testlib::runprogram({"gftopk", gf.filename().string(), "ref.pk"}, dir_.path());
            ASSERT_EQ(r.status, 0) << r.output;
            bytes_ = testlib::readfilebytes(dir_ / "ref.pk");
        }
        listing_ = pktype(bytes_);
        ASSERT_GT(listing_.chars.size(), 100u);
    }

    testlib::tempdir dir_;
    std::vector<uint8_t> bytes_;
    testlib::pktypefile listing_;
};

} // namespace

// The glyphs and fields of gftopk's file, written again, give gftopk's bytes: the same dyn_f,
// run counts, repeat counts, bitmaps and packet forms. gftopk keeps Metafont's order of the
// characters and writepk sends them in ascending code, so gftopk's packets are put in that
// order for the comparison.
TEST_P(Gftopk, WritePkRebuildsTheFileByteForByte) {
    std::vector<const testlib::pktypechar *> order;
    for (const testlib::pktypechar &c : listing_.chars)
        order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](auto *a, auto *b) { return a->code < b->code; });
    const auto at = [&](long offset) { return bytes_.begin() + offset; };
    std::vector<uint8_t> expected(bytes_.begin(), at(listing_.chars.front().offset));
    for (const testlib::pktypechar *c : order) {
        ASSERT_LE(c->offset + static_cast<long>(c->packetlength), static_cast<long>(bytes_.size()));
        expected.insert(expected.end(), at(c->offset), at(c->offset + c->packetlength));
    }
    expected.push_back(245);
    while (expected.size() % 4)
        expected.push_back(246);

    const std::vector<uint8_t> mine = writepk(fromlisting(listing_));
    EXPECT_EQ(mine.size(), expected.size());
    EXPECT_EQ(firstdifference(mine, expected), std::string::npos);
}

// readpk decodes gftopk's file as pktype does, and writepk gives the same bytes from it again.
TEST_P(Gftopk, ReadPkDecodesWhatPktypeShows) {
    pkfont f;
    std::string err;
    ASSERT_TRUE(readpk(bytes_, f, err)) << err;
    pkfont shown = fromlisting(listing_);
    std::stable_sort(shown.chars.begin(), shown.chars.end(),
                     [](const pkchar &a, const pkchar &b) { return a.code < b.code; });
    EXPECT_TRUE(samefont(f, shown));
    EXPECT_TRUE(writepk(f) == writepk(shown));
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, Gftopk,
    testing::Values(
        GftopkFont{"fixture", nullptr}, GftopkFont{"cmr10_180", "cmr10", "1"},
        GftopkFont{"cmbx10_360", "cmbx10", "2"}, GftopkFont{"cmsy10_100", "cmsy10", "100/180"},
        GftopkFont{"texlive_cmr10_600", nullptr, nullptr, "ljfour/public/cm/dpi600/cmr10.pk"},
        GftopkFont{"texlive_cmex10_600", nullptr, nullptr, "ljfour/public/cm/dpi600/cmex10.pk"},
        GftopkFont{"texlive_cmmi10_600", nullptr, nullptr, "ljfour/public/cm/dpi600/cmmi10.pk"}),
    [](const auto &info) { return std::string(info.param.name); });

// Every packet form, run counts, bitmaps and glyphs of no pixels come back from readpk as
// they were written.
TEST(ReadPk, ReadsBackWhatWritePkWrote) {
    pkfont f = formfont();
    // Repeated rows (repeat counts, both 15 and 14 n) and a raster packed as a bitmap.
    f.chars.push_back(ch(
        20,
        art({"######", "#....#", "#....#", "#....#", "######", "#....#", "#....#", "######"}, 0, 7),
        em / 2, 7 << 16));
    f.chars.push_back(ch(21, art({"#.#.", ".#.#", "#.#."}, 1, 2), em / 4, 5 << 16));
    f.chars.push_back(ch(22, noise(37, 23), em, 40 << 16));
    pkfont back;
    std::string err;
    ASSERT_TRUE(readpk(writepk(f), back, err)) << err;
    std::stable_sort(f.chars.begin(), f.chars.end(),
                     [](const pkchar &a, const pkchar &b) { return a.code < b.code; });
    EXPECT_TRUE(samefont(back, f));
}

// Specials, numeric specials and no_ops may stand between packets; readpk passes over them.
TEST(ReadPk, SkipsSpecialsAndNoOps) {
    testlib::pkwriter pk;
    pk.special("before");
    pk.character(testlib::pkchar('A', {".#.", "#.#"}, 0, 1, 1 << 19, 4));
    pk.yyy(7);
    pk.noop();
    pk.special(4, std::string(300, 'x'));
    pk.character(testlib::pkchar('B', {"##", "##"}, 0, 1, 1 << 19, 3));
    pk.special(2, "");
    pkfont f;
    std::string err;
    ASSERT_TRUE(readpk(pk.finish(), f, err)) << err;
    ASSERT_EQ(f.chars.size(), 2u);
    EXPECT_EQ(f.chars[0].code, 'A');
    EXPECT_EQ(f.chars[1].raster.pixels, (std::vector<uint8_t>{1, 1, 1, 1}));
}

// The one bound on a glyph's size holds for what fontkit writes and what it reads: a glyph of
// maxglyphside a side is written and read back, one a pixel larger is refused.
TEST(ReadPk, TakesGlyphsUpToTheGlyphBound) {
    for (const int side : {maxglyphside, maxglyphside + 1}) {
        SCOPED_TRACE(side);
        glyph g;
        g.width = side;
        g.height = 2;
        g.pixels.assign(static_cast<size_t>(side) * 2, 1);
        pkfont f = smallfont();
        f.chars = {ch(7, g, 1 << 20, side << 16)};
        pkfont back;
        std::string err;
        if (side == maxglyphside) {
            ASSERT_TRUE(readpk(writepk(f), back, err)) << err;
            EXPECT_EQ(back.chars.at(0).raster.width, side);
        } else {
            EXPECT_FALSE(readpk(writepk(f), back, err));
            EXPECT_NE(err.find("absurd box"), std::string::npos) << err;
        }
    }
}

// The character that pktype's documentation packs by hand: amr10's character 4, a capital Xi
// of 20 x 29 pixels, its run counts with dyn_f 8 starting black in 18 bytes. The packer
// chooses that dyn_f and makes those bytes from the picture; the reader and pktype give the
// picture back from a packet that carries them.
TEST(ReadPk, PktypesWorkedExample) {
    const std::vector<std::string> &xi = testlib::pktypexi;
    const std::vector<uint8_t> &documented = testlib::pktypexibytes;
    const glyph g = art(xi, -2, 28);
    const pkraster packed = pkpack(g);
    EXPECT_EQ(packed.dyn_f, 8);
    EXPECT_TRUE(packed.black_first);
    EXPECT_EQ(packed.bytes, documented);

    testlib::pkcharacter c = testlib::pkchar(4, xi, -2, 28, 0x9f31c, 26);
    c.dyn_f = 8;
    c.black_first = true;
    c.raster = documented;
    testlib::pkwriter pk;
    const size_t at = pk.character(c);
    const testlib::bytevector file = pk.finish();
    EXPECT_EQ(file[at], 0x88) << "flag: dyn_f 8, black first, short form";
    EXPECT_EQ(file[at + 1], 8 + documented.size()) << "packet length";
    pkfont f;
    std::string err;
    ASSERT_TRUE(readpk(file, f, err)) << err;
    ASSERT_EQ(f.chars.size(), 1u);
    EXPECT_EQ(f.chars[0].code, 4u);
    EXPECT_EQ(testlib::toart(bitmap(f.chars[0].raster)), testlib::toart(testlib::fromart(xi)));

    REQUIRE_PROGRAM("pktype");
    const testlib::pktypefile listing = pktype(file);
    ASSERT_EQ(listing.chars.size(), 1u);
    EXPECT_EQ(listing.chars[0].dyn_f, 8);
    EXPECT_EQ(listing.chars[0].bitmap, testlib::fromart(xi));
}

namespace {

using testlib::bytevector;

bytevector file(const std::vector<testlib::pkcharacter> &chars,
                const std::function<void(testlib::pkwriter &)> &extra = {}) {
    testlib::pkwriter pk;
    for (const testlib::pkcharacter &c : chars)
        pk.character(c);
    if (extra)
        extra(pk);
    return pk.finish();
}

// The file up to its postamble.
bytevector unposted(bytevector b) {
    while (!b.empty() && b.back() == 246)
        b.pop_back();
    if (!b.empty())
        b.pop_back();
    return b;
}

// A packet of hand-written nybbles; with dyn_f 13, nybbles 1..13 are runs of that length.
testlib::pkcharacter nyb(int w, int h, std::vector<uint8_t> nybbles, int dyn_f = 13) {
    return testlib::pknybbleschar('N', w, h, dyn_f, false, std::move(nybbles), 1 << 19);
}

testlib::pkcharacter box(uint32_t w, uint32_t h, testlib::pkform form) {
    testlib::pkcharacter c = testlib::pkchar('W', {"#"}, 0, 0, 1 << 19, 2);
    c.form = form;
    c.width = w;
    c.height = h;
    return c;
}

} // namespace

// Damaged files: each fails with a message that says what is wrong, and none crashes.
TEST(ReadPk, DamagedFilesFailWithAMessage) {
    const bytevector good = writepk(formfont());
    const testlib::pkcharacter a = testlib::pkchar('A', {".#.", "#.#"}, 0, 1, 1 << 19, 4);
    auto with = [](testlib::pkcharacter c, auto change) {
        change(c);
        return c;
    };
    struct Case {
        const char *name;
        bytevector bytes;
        const char *message; // a part of the message
    };
    const Case cases[] = {
        {"empty file", {}, "not a PK file"},
        {"another file", {247, 131, 0}, "not a PK file"},
        {"comment past the end", {247, 89, 200, 'a', 'b'}, "comment"},
        {"preamble cut", bytevector(good.begin(), good.begin() + 20), "preamble"},
        {"no postamble", unposted(good), "before the postamble"},
        {"cut inside a header", bytevector(good.begin(), good.begin() + 40), "inside the character"},
        {"packet length past the file", file({with(a, [](auto &c) { c.packetlength = 900; })}),
         "packet length"},
        {"packet length shorter than the header",
         file({with(a, [](auto &c) { c.packetlength = 5; })}), "packet length"},
        {"bytes after the raster", file({with(a, [](auto &c) { c.packetlength = 8 + 3; })}),
         "after the raster"},
        {"bitmap longer than the packet",
         file({with(a,
                    [](auto &c) {
                        c.dyn_f = 14;
                        c.raster = bytevector{};
                    })}),
         "bitmap is longer"},
        {"raster bytes for no pixels",
         file({with(box(0, 0, testlib::pkform::shortform), [](auto &c) {
                       c.dyn_f = 14;
                       c.raster = bytevector{1};
                   })}),
         "no pixels"},
        {"width over 8192", file({box(9000, 1, testlib::pkform::longform)}), "absurd box"},
        {"area over 16M pixels", file({box(5000, 5000, testlib::pkform::longform)}), "absurd box"},
        {"negative width in the long form", file({box(0xffffffffu, 1, testlib::pkform::longform)}),
         "absurd box"},
        {"run counts that stop short", file({nyb(3, 2, {3, 2})}), "end before"},
        {"run counts that overflow the box", file({nyb(3, 2, {3, 4})}), "overflow"},
        {"runs after the box is full", file({nyb(3, 2, {3, 3, 1, 1})}), "after the raster"},
        {"a second repeat count", file({nyb(3, 3, {15, 15, 1, 1, 1, 3, 3})}), "second repeat"},
        {"a repeat count past the last row", file({nyb(3, 2, {14, 2, 3, 3})}),
         "past the last row"},
        {"a repeat count that is not a number", file({nyb(3, 2, {14, 15, 3, 3})}),
         "not a number"},
        {"a run count beyond 32 bits", file({nyb(3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0})}),
         "too large"},
        {"a special past the end", file({a}, [](auto &pk) { pk.raw({241, 0xff, 0xff, 1}); }),
         "special"},
        {"a yyy cut by the end of the file", [&] {
             bytevector b = unposted(file({a}));
             b.insert(b.end(), {244, 0, 0});
             return b;
         }(), "yyy"},
        {"an undefined command", file({a}, [](auto &pk) { pk.raw({250}); }),
         "not a PK command"},
        {"a second preamble", file({a}, [](auto &pk) { pk.raw({247, 89, 0}); }),
         "not a PK command"},
        {"a code twice", file({a, a}), "appears twice"},
        {"an escapement of 32768 pixels",
         file({with(a,
                    [](auto &c) {
                        c.form = testlib::pkform::extendedshort;
                        c.dx = static_cast<int32_t>(0x80000000u);
                    })}),
         "escapement of 32768 pixels, more than 32767 pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pkfont f;
        std::string err;
        EXPECT_FALSE(readpk(c.bytes, f, err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Every cut of a good file fails with a message; every byte changed reads or fails, and never
// reads memory it should not (the sanitizer builds watch).
TEST(ReadPk, EveryCutAndChangedByteEndsCleanly) {
    pkfont font = smallfont();
    font.chars.push_back(ch('O', art(ring, 1, 8), 1 << 19, 16 << 16));
    font.chars.push_back(ch('x', art({"#.#", ".#.", "#.#"}, 0, 2), 1 << 19, (4 << 16) + 5));
    font.chars.push_back(ch('n', noise(9, 7), 1 << 19, 11 << 16));
    const bytevector good = writepk(font);
    size_t post = good.size() - 1;
    while (good[post] == 246)
        --post;
    for (size_t n = 0; n <= post; ++n) {
        pkfont f;
        std::string err;
        EXPECT_FALSE(readpk(bytevector(good.begin(), good.begin() + n), f, err)) << n;
        EXPECT_FALSE(err.empty());
    }
    for (size_t i = 0; i < good.size(); ++i)
        for (uint8_t v : {uint8_t{0}, uint8_t{0xff}, static_cast<uint8_t>(good[i] ^ 0x10)}) {
            bytevector b = good;
            b[i] = v;
            pkfont f;
            std::string err;
            if (!readpk(b, f, err)) {
                EXPECT_FALSE(err.empty());
            }
        }
}
