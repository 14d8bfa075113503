// Pixel rounding: the readers, pixround, fixdrift, rulepixels and the
// movement rules, in-process.
#include <gtest/gtest.h>

#include <cmath>

#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "platform/stream.h"

namespace {

TEST(Readers, BigEndianWithSignAndEnd) {
    struct {
        std::vector<uint8_t> bytes;
        int n;
        uint32_t u;
        int32_t s;
    } cases[] = {
        {{0xFF}, 1, 255, -1},
        {{0x00, 0x80}, 2, 128, 128},
        {{0x80, 0x00}, 2, 32768, -32768},
        {{0xFF, 0xFF}, 2, 65535, -1},
        {{0xFF, 0xFF, 0xFE}, 3, 0xFFFFFE, -2},
        {{0x12, 0x34, 0x56, 0x78}, 4, 0x12345678, 0x12345678},
        {{0x12}, 2, 0xFFFFFFFF, -1}, // the end of the file folds in as all ones
        {{}, 1, 0xFFFFFFFF, -1},
    };
    for (auto &c : cases) {
        bytestream s;
        s.openmem(c.bytes);
        EXPECT_EQ(rdunsigned(s, c.n), c.u);
        s.seek(0, SEEK_SET);
        EXPECT_EQ(rdsigned(s, c.n), c.s);
    }
    bytestream s;
    s.openmem({1, 2});
    EXPECT_EQ(rdunsigned(s, 0), 0u);
    EXPECT_EQ(s.tell(), 0);
}

class Rounding : public ::testing::Test {
  protected:
    void SetUp() override {
        dviscale.conv = 0.5; // two DVI units a pixel keeps the arithmetic readable
        dvi.xoffpx = 180;
        dvi.yoffpx = 180;
        font.fontspace = 10;
        regs = interp_state{0, 0, 0, 0, 0, 0, 180, 180};
        fontst.curfont = nullptr;
    }
    void TearDown() override { fontst.curfont = nullptr; }
    font_entry font;
};

TEST_F(Rounding, PixroundAddsOneHalfAndTruncates) {
    const std::pair<double, int> cases[] = {{0.4, 0},   {0.5, 1},   {1.49, 1}, {-0.7, 0},
                                            {-1.5, -1}, {-1.6, -1}, {2.5, 3}};
    for (auto [q, want] : cases)
        EXPECT_EQ(pixround(q), want) << q;
}

TEST_F(Rounding, FixdriftHoldsTwoPixels) {
    // p = 20 rounds to 10 pixels.
    const std::pair<int, int> cases[] = {{10, 10}, {8, 8}, {12, 12}, {7, 8},
                                         {13, 12}, {0, 8}, {30, 12}};
    for (auto [kk, want] : cases)
        EXPECT_EQ(fixdrift(static_cast<int16_t>(kk), 20), want) << kk;
}

TEST_F(Rounding, RulePixelsRoundUp) {
    const std::pair<int32_t, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {0, 0}, {-3, -1}};
    for (auto [q, want] : cases)
        EXPECT_EQ(rulepixels(q), want) << q;
}

TEST_F(Rounding, MovesBeforeAnyFontAreLarge) {
    stepright(3); // 1.5 pixels: large, so hh = pixround(h * conv) + offset
    EXPECT_EQ(regs.h, 3);
    EXPECT_EQ(regs.hh, 182);
    stepdown(5);
    EXPECT_EQ(regs.vv, 183);
}

TEST_F(Rounding, SmallMovesAccumulateWithinTheDriftLimit) {
    fontst.curfont = &font;
    dviscale.conv = 0.04; // a move of 10 units... of 0.4 pixels with fontspace 100
    font.fontspace = 100;
    stepright(10);
    stepright(10);
    EXPECT_EQ(regs.hh, 180); // both round to 0; the exact position (0.8) is within 2
    for (int i = 0; i < 20; ++i)
        stepright(10);
    // 22 moves of 0.4 pixels: 8.8 exact, 0 accumulated: pulled to 9 - 2.
    EXPECT_EQ(regs.hh, 180 + 7);
    EXPECT_EQ(regs.h, 220);
}

TEST_F(Rounding, ThresholdsOfSmallMoves) {
    fontst.curfont = &font; // fontspace 10
    regs.hh = 185;          // 5 pixels of accumulated drift
    stepright(9);           // small: 185 + pixround(4.5) = 190, exact 4.5 -> 5: pulled to 5 + 2
    EXPECT_EQ(regs.hh, 187);
    stepright(10); // exactly fontspace is large: h = 19 -> pixround(9.5) = 10
    EXPECT_EQ(regs.hh, 190);
    stepright(-10);
    EXPECT_EQ(regs.hh, 185);
    // Vertically five word spaces: 40 is small, 50 is large.
    regs.vv = 200;
    stepdown(40); // 200 + 20 = 220, exact 20 (+180 = 200): pulled to 202
    EXPECT_EQ(regs.vv, 202);
    stepdown(50); // v = 90: 45 + 180
    EXPECT_EQ(regs.vv, 225);
}

TEST_F(Rounding, RuleAdvanceIsAlwaysSmall) {
    fontst.curfont = &font;
    regs.hh = 190;           // 10 pixels ahead of the exact position
    drawrule(0, 1000, true); // no paint; h += 1000, hh += 500, then pulled to within 2
    EXPECT_EQ(regs.h, 1000);
    EXPECT_EQ(regs.hh, 180 + 500 + 2);
}

TEST_F(Rounding, HugeMovesWrapLikeTheRegisters) {
    fontst.curfont = &font;
    dviscale.conv = 1e6;
    // A large move puts the pixel position at the rounded true one, clamped
    // into 16 bits like every pixel value.
    auto placed = [](int32_t p) { return static_cast<int16_t>(pixround(p * dviscale.conv) + 180); };
    regs.h = INT32_MAX;
    stepright(INT32_MAX); // the 32-bit sum wraps, as in the format's registers
    EXPECT_EQ(regs.h, -2);
    EXPECT_EQ(regs.hh, placed(-2));
    stepright(INT32_MIN);
    EXPECT_EQ(regs.h, INT32_MAX - 1);
    EXPECT_EQ(regs.hh, placed(INT32_MAX - 1));
    stepdown(INT32_MIN);
    EXPECT_EQ(regs.v, INT32_MIN);
    EXPECT_EQ(regs.vv, placed(INT32_MIN));
    stepdown(INT32_MIN);
    EXPECT_EQ(regs.v, 0);
    EXPECT_EQ(regs.vv, 180);
    // A rule's advance is small: its pixels are added, then the position is
    // pulled to within two pixels of the rounded true one. No paint: the
    // bitmap is not set up here.
    drawrule(0, INT32_MAX, true);
    EXPECT_EQ(regs.h, -3);
    EXPECT_LE(std::abs(regs.hh - placed(-3)), DRIFTMAX);
}

} // namespace
