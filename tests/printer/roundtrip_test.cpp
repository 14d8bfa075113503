// Pages encoded by the printer output decode to the same bitmaps, with and
// without run-length encoding, whatever the pattern of ink and gaps.
#include <gtest/gtest.h>

#include <random>

#include "bitmap/bitmap.h"
#include "driver/settings.h"
#include "preview/p18compare.h"
#include "preview/p18decode.h"
#include "printer/printer.h"
#include "support/harness.h"

namespace {

TEST(RoundTrip, RandomPagesDecodeToTheirBitmaps) {
    support::workdir dir;
    setdefaults();
    getbmap();
    std::mt19937 rng(1124);
    for (int trial = 0; trial < 12; ++trial) {
        wipebmap();
        p18::pagebitmap want;
        // Clusters of ink separated by gaps of every width, from a random
        // lowest band up to the top, so that blank bands, trailing blanks and
        // both sides of the 18-column threshold all occur.
        int lowest = std::uniform_int_distribution<int>(0, 2015)(rng);
        int clusters = std::uniform_int_distribution<int>(0, 400)(rng);
        for (int k = 0; k < clusters; ++k) {
            int r0 = std::uniform_int_distribution<int>(lowest, 2015)(rng);
            int x0 = std::uniform_int_distribution<int>(0, 1471)(rng);
            int w = std::uniform_int_distribution<int>(1, 40)(rng);
            int h = std::uniform_int_distribution<int>(1, 30)(rng);
            for (int r = r0; r < r0 + h && r < 2016; ++r)
                for (int x = x0; x < x0 + w && x < 1472; ++x) {
                    if (rng() % 3 == 0)
                        continue;
                    rowaddr(static_cast<int16_t>(r))[x / 32] |= 0x80000000u >> (x % 32);
                    want.set(x, p18::yfromtop(r));
                }
        }
        for (bool rle : {false, true}) {
            settings.runlength = rle;
            harness::printcapture out;
            prtbmap();
            auto bytes = out.take();
            auto pages = p18::decode(std::span<const uint8_t>(bytes.data(), bytes.size()));
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(p18::describedifference(want, pages[0].bitmap), "")
                << "trial " << trial << " rle " << rle;
        }
    }
    settings.runlength = false;
    closepagestore();
}

} // namespace
