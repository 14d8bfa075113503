// The TFM reader against tftopl on real fonts, and on damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fontkit/tfm.h"
#include "testlib/textools.h"

namespace {

std::vector<uint8_t> slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string kpsewhich(const std::string &name) {
    testlib::TempDir dir;
    auto r = testlib::run_program({"kpsewhich", name}, dir.path());
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return r.status == 0 ? out : std::string();
}

TEST(Tfm, RealFontsGiveTftoplsFields) {
    const std::string path = kpsewhich("cmr10.tfm");
    if (path.empty())
        GTEST_SKIP() << "no cmr10.tfm";
    fontkit::tfm t;
    std::string err;
    ASSERT_TRUE(fontkit::readtfm(slurp(path), t, err)) << err;
    EXPECT_EQ(t.designsize, 10 << 20);
    EXPECT_EQ(t.checksum, 0x4BF16079u); // tftopl: (CHECKSUM O 11374260171)
    EXPECT_EQ(t.bc, 0);
    EXPECT_EQ(t.ec, 127);
    EXPECT_TRUE(t.exists('A'));
    EXPECT_FALSE(t.exists(200));
    // tftopl: (CHARACTER C A (CHARWD R 0.750002) ...): 0.750002 x 2^20, rounded by tftopl.
    EXPECT_NEAR(t.width('A') / 1048576.0, 0.750002, 1e-6);
}

TEST(Tfm, DamagedFilesAreRefusedWithAMessage) {
    const std::string path = kpsewhich("cmr10.tfm");
    if (path.empty())
        GTEST_SKIP() << "no cmr10.tfm";
    const std::vector<uint8_t> good = slurp(path);
    struct damage {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<damage> cases;
    cases.push_back({"empty", {}});
    cases.push_back(
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    auto bigec = good;
    bigec[6] = 1; // ec = 383
    cases.push_back({"ec past 255", bigec});
    auto badindex = good;
    badindex[24 + 4 * 18 + 4 * 'A'] = 0xff; // width index past nw
    cases.push_back({"width index past the table", badindex});
    for (const damage &d : cases) {
        fontkit::tfm t;
        std::string err;
        EXPECT_FALSE(fontkit::readtfm(d.bytes, t, err)) << d.what;
        EXPECT_FALSE(err.empty()) << d.what;
    }
}

} // namespace
