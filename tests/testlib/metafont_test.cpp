// The writers against the real thing: a font made by Metafont and packed by gftopk.
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"
#include "testlib/textools.h"

#include "support/files.h"

#include <gtest/gtest.h>

using namespace testlib;

namespace {

struct mfmode {
    const char *mode;
    const char *mag;
    const char *gfname;
};

void PrintTo(const mfmode &m, std::ostream *os) { *os << m.gfname; }

class MetafontFont : public ::testing::TestWithParam<mfmode> {
  protected:
    void SetUp() override {
        for (const char *p : {"mf", "gftopk", "pktype", "gftype"})
            TESTLIB_REQUIRE_PROGRAM(p);
        const mfmode m = GetParam();
        const runresult mf =
            runprogram({"mf", std::string("\\mode:=") + m.mode + "; mag:=" + m.mag +
                                  "; nonstopmode; input cmr10"},
                       dir_.path());
        if (!std::filesystem::exists(dir_ / m.gfname))
            GTEST_SKIP() << "mf could not make cmr10: " << mf.output.substr(0, 2000);
        ASSERT_EQ(runprogram({"gftopk", m.gfname, "ref.pk"}, dir_.path()).status, 0);
        const runresult l = runprogram({"pktype", "ref.pk"}, dir_.path());
        ASSERT_EQ(l.status, 0) << l.output;
        ref_ = parsepktype(l.output);
        refbytes_ = support::readfile(dir_ / "ref.pk");
        ASSERT_GT(ref_.chars.size(), 100u);
    }

    tempdir dir_;
    pktypefile ref_;
    bytevector refbytes_;
};

} // namespace

// The packer chooses dyn_f, bitmap or run counts, repeat counts and packet forms exactly as
// gftopk does: the whole file comes out byte for byte the same.
TEST_P(MetafontFont, PkWriterRebuildsGftopksFile) {
    pkwriter pk({.comment = ref_.comment,
                 .designsize = ref_.designsize,
                 .checksum = ref_.checksum,
                 .hppp = ref_.hppp,
                 .vppp = ref_.vppp});
    for (const pktypechar &c : ref_.chars) {
        pkcharacter p;
        p.code = c.code;
        p.bitmap = c.bitmap;
        p.hoff = c.hoff;
        p.voff = c.voff;
        p.tfm = c.tfm;
        p.dx = c.dx;
        p.dy = c.dy;
        pk.character(p);
    }
    EXPECT_TRUE(pk.finish() == refbytes_);
}

// The same glyphs written as GF: gftype shows the same images, and gftopk turns the file back
// into gftopk's PK file of the Metafont font.
TEST_P(MetafontFont, GfWriterMakesAnEquivalentGfFile) {
    gfwriter gf(ref_.comment);
    for (const pktypechar &c : ref_.chars) {
        gfcharacter g;
        g.code = c.code;
        g.bitmap = c.bitmap;
        g.hoff = c.hoff;
        g.voff = c.voff;
        g.tfm = c.tfm;
        g.dx = c.dx;
        g.dy = c.dy;
        gf.character(g);
    }
    gf.post({.designsize = ref_.designsize,
             .checksum = ref_.checksum,
             .hppp = ref_.hppp,
             .vppp = ref_.vppp});
    support::writefile(dir_ / "mine.gf", gf.finish());

    const runresult img = runprogram({"gftype", "-i", "mine.gf"}, dir_.path());
    ASSERT_EQ(img.status, 0) << img.output;
    EXPECT_EQ(img.output.find('!'), std::string::npos);
    const std::vector<gftypechar> shown = parsegftypeimages(img.output);
    ASSERT_EQ(shown.size(), ref_.chars.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const pktypechar &c = ref_.chars[i];
        if (shown[i].clipped)
            continue; // too large for gftype's picture
        EXPECT_EQ(shown[i].ink(), inkof(c.bitmap, c.hoff, c.voff)) << "code " << c.code;
    }

    ASSERT_EQ(runprogram({"gftopk", "mine.gf", "mine.pk"}, dir_.path()).status, 0);
    EXPECT_TRUE(support::readfile(dir_ / "mine.pk") == refbytes_);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, MetafontFont,
                         ::testing::Values(mfmode{"cx", "0.2", "cmr10.60gf"},
                                           mfmode{"cx", "0.5", "cmr10.150gf"},
                                           mfmode{"ljfour", "1", "cmr10.600gf"}),
                         [](const auto &info) { return std::string(info.param.gfname + 6); });
