/*
 * Checks the table of legal magnifications both ways: magnumber() turns an index into its rounded
 * number, nearmag() a number into the nearest entry. nearmag() returns the factor and leaves the
 * index in magindex, which is therefore read right after the call.
 */
#include <gtest/gtest.h>

#include "fonts/magtable.h"

namespace {

TEST(Magtable, RoundedNumbersInIndexOrder) {
    const int want[NMAGS] = {
        167,  183,  201,  220,  233,  241,  255,  264,  279,  289,  306,  317,  335,  347,  349,
        367,  380,  382,  402,  417,  419,  440,  456,  459,  482,  500,  502,  528,  548,  550,
        579,  600,  603,  634,  657,  660,  694,  720,  723,  761,  789,  792,  833,  864,  868,
        913,  946,  951,  1000, 1037, 1042, 1095, 1136, 1141, 1200, 1244, 1250, 1315, 1363, 1369,
        1440, 1493, 1500, 1577, 1635, 1643, 1728, 1792, 1800, 1893, 1963, 1972, 2074, 2150, 2160,
        2272, 2355, 2366, 2488, 2580, 2592, 2726, 2826, 2839, 2986, 3096, 3110, 3271, 3407, 3583,
        3732, 3925, 4089, 4300, 4479, 4906, 5375, 5888, 6450};
    for (int i = 0; i < NMAGS; ++i)
        EXPECT_EQ(magnumber(i), want[i]) << i;
    EXPECT_EQ(magtable[48], 1.0);
    EXPECT_DOUBLE_EQ(magtable[44], 1.25 / 1.44);
}

TEST(Magtable, NearestByRoundedMidpoint) {
    // A number at or above the midpoint, rounded down, goes up: 1000 and 1037 meet at 1018, which
    // gives index 49, while 1017 gives 48. Numbers beyond either end take the end entry;
    // 0xFFFFFF9C would be -100 if taken as signed and must still give the last.
    const std::pair<uint32_t, int> cases[] = {
        {868, 44}, {1000, 48}, {1017, 48},        {1018, 49}, {0, 0},     {100, 0},
        {174, 0},  {175, 1},   {6168, 97},        {6169, 98}, {7000, 98}, {864, 43},
        {866, 44}, {865, 43},  {0xFFFFFF9Cu, 98}, {167, 0},   {6450, 98}, {1095, 51},
    };
    for (auto [m, idx] : cases) {
        double f = nearmag(m);
        EXPECT_EQ(magindex, idx) << m;
        EXPECT_EQ(f, magtable[idx]) << m;
    }
}

} // namespace
