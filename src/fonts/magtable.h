// Legal magnifications. A magnification number is 1000 x the magnification
// relative to 200 dots per inch, i.e. 5 x the resolution in dots per inch.
#pragma once

#include <cstdint>

inline constexpr int NMAGS = 99;
extern const double *const magtable; // NMAGS entries, ascending
extern int16_t magindex;             // index left by the last nearmag call

// The legal magnification nearest to m (compared unsigned); sets magindex.
double nearmag(uint32_t m);
// 1000 x magtable[i] + 0.5, truncated: the rounded magnification number.
int32_t magnumber(int i);
