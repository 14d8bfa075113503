// Two runs started in the same directory share the scratch file names; the
// second waits for the first instead of painting over its pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/harness.h"
#include "support/proc.h"
#include "testlib/dviwriter.h"

namespace fs = std::filesystem;

namespace {

testlib::Bytes pages(int n, int32_t width) {
    testlib::DviWriter d;
    for (int i = 1; i <= n; ++i) {
        d.bop(i);
        // Rules in every quarter of the page, so that each page pages the
        // bitmap through all four scratch files.
        for (int k = 0; k < 8; ++k) {
            d.down(1200000);
            d.put_rule(400000, width + 100000 * i);
        }
        d.eop();
    }
    return d.finish();
}

TEST(Scratch, TwoRunsInOneDirectory) {
    support::workdir dir;
    fs::create_directories("alone");
    support::writefile("a.dvi", pages(40, 2000000));
    support::writefile("b.dvi", pages(40, 9000000));
    support::writefile("alone/a.dvi", pages(40, 2000000));
    support::writefile("alone/b.dvi", pages(40, 9000000));
    ASSERT_EQ(proc::run({DVIDOT_BINARY, "-q", "a.dvi"}, "alone").code, 0);
    ASSERT_EQ(proc::run({DVIDOT_BINARY, "-q", "b.dvi"}, "alone").code, 0);
    proc::outcome ra, rb;
    std::thread ta([&] { ra = proc::run({DVIDOT_BINARY, "-q", "a.dvi"}); });
    std::thread tb([&] { rb = proc::run({DVIDOT_BINARY, "-q", "b.dvi"}); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra.code, 0) << ra.output;
    EXPECT_EQ(rb.code, 0) << rb.output;
    EXPECT_EQ(support::readfile("a.p18"), support::readfile("alone/a.p18"));
    EXPECT_EQ(support::readfile("b.p18"), support::readfile("alone/b.p18"));
    for (const char *n : {"XXXXXXXX.TMA", "XXXXXXXX.TMB", "XXXXXXXX.TMC", "XXXXXXXX.TMD"})
        EXPECT_FALSE(fs::exists(n)) << n;
}

} // namespace
