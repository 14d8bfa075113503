// Damaged DVI files: cut at every length or with bytes changed, every run
// ends with exit code 0 or with its fatal message, leaves no scratch file,
// prints only whole pages and never hangs. Under
// the sanitizer build this is also a memory check of every reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <span>

#include "bitmap/bitmap.h"
#include "preview/p18decode.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"
#include "testlib/pkwriter.h"

namespace fs = std::filesystem;

namespace {

testlib::bytevector sample() {
    testlib::dviwriter d;
    testlib::dvifont f;
    f.k = 0;
    f.name = "tst";
    d.fntdef(f);
    for (int pg = 1; pg <= 2; ++pg) {
        d.bop(pg);
        d.push();
        d.down(3000000);
        d.fnt(0);
        for (char c : std::string("AB AB"))
            d.setchar(static_cast<uint8_t>(c));
        d.w(200000);
        d.setrule(100000, 2000000);
        d.special("a special");
        d.pop();
        d.x(-40000);
        d.put(1, 'A');
        d.eop();
    }
    return d.finish();
}

void install_font() {
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('A', {".##.", "#..#", "####", "#..#"}, 0, 4, 1 << 19, 5));
    pk.character(testlib::pkchar('B', {"###.", "####", "#..#", "###."}, 0, 4, 1 << 19, 5));
    support::writefile("fonts/174/tst.pk", pk.finish());
}

// Every run of a damaged file ends cleanly: exit code 0, or 1 with the fatal
// message; no scratch file left; and the output holds whole pages only (the
// decoder refuses anything else). A file cut short keeps its body, so what
// it prints is a run of the whole file's pages from the first.
void expect_clean_end(const testlib::bytevector &file, const std::string &what,
                      const testlib::bytevector *whole = nullptr) {
    support::writefile("d.dvi", file);
    auto r = harness::run({"-q", "-l", "-eTEXFONTS=fonts/", "d.dvi"});
    if (r.code == 1) {
        EXPECT_NE(r.console.find("dvidot: FATAL--"), std::string::npos) << what << r.console;
    } else {
        EXPECT_EQ(r.code, 0) << what;
    }
    for (const char *n : scratchnames)
        EXPECT_FALSE(fs::exists(n)) << what << ": " << n;
    const testlib::bytevector out = support::readfile("d.p18");
    EXPECT_NO_THROW(p18::decode(std::span<const uint8_t>(out.data(), out.size()))) << what;
    if (whole) {
        EXPECT_TRUE(out.size() <= whole->size() &&
                    std::equal(out.begin(), out.end(), whole->begin()))
            << what;
        if (r.code == 0) {
            EXPECT_TRUE(out == *whole) << what;
        }
    }
}

TEST(DamagedDvi, EveryCutLength) {
    support::workdir dir;
    install_font();
    auto file = sample();
    support::writefile("d.dvi", file);
    ASSERT_EQ(harness::run({"-q", "-l", "-eTEXFONTS=fonts/", "d.dvi"}).code, 0);
    const testlib::bytevector whole = support::readfile("d.p18");
    ASSERT_EQ(p18::decode(std::span<const uint8_t>(whole.data(), whole.size())).size(), 2u);
    for (size_t n = 0; n < file.size(); ++n)
        expect_clean_end(testlib::bytevector(file.begin(), file.begin() + static_cast<long>(n)),
                         "cut at " + std::to_string(n), &whole);
}

TEST(DamagedDvi, ChangedBytes) {
    support::workdir dir;
    install_font();
    auto file = sample();
    std::mt19937 rng(2016);
    for (int trial = 0; trial < 400; ++trial) {
        auto bad = file;
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i)
            bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        expect_clean_end(bad, "trial " + std::to_string(trial));
    }
}

} // namespace
