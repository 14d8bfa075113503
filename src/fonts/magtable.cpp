#include "fonts/magtable.h"

#include <algorithm>
#include <array>
#include <cmath>

// Three families of magsteps: 1.2^(k/2), one half of it (stored a hair
// below, so that it never coincides with a member of another family) and
// 1.25 times it. Sorted together they give 99 distinct values.
static std::array<double, NMAGS> buildtable() {
    std::array<double, NMAGS> t{};
    int n = 0;
    for (int k = -16; k <= 16; ++k)
        t[n++] = std::pow(1.2, k / 2.0);
    for (int k = -12; k <= 20; ++k)
        t[n++] = 0.5 * (1.0 - 1.0 / 72000000.0) * std::pow(1.2, k / 2.0);
    for (int k = -14; k <= 18; ++k)
        t[n++] = 1.25 * std::pow(1.2, k / 2.0);
    std::sort(t.begin(), t.end());
    return t;
}

static const std::array<double, NMAGS> table = buildtable();
const double *const magtable = table.data();
int16_t magindex = 0;

int32_t magnumber(int i) { return static_cast<int32_t>(1000.0 * table[i] + 0.5); }

double nearmag(uint32_t m) {
    // Each m goes to the nearer of its two neighbouring entries, judged
    // against their rounded midpoint; the midpoint itself goes up.
    int i = 1;
    for (;;) {
        uint32_t v = static_cast<uint32_t>(1000.0 * table[i] + 0.5);
        if (m < v) {
            uint32_t mid = static_cast<uint32_t>(1000.0 * (table[i - 1] + table[i]) / 2 + 0.5);
            if (mid > m)
                --i;
            break;
        }
        if (m == v)
            break;
        if (++i >= NMAGS)
            break;
    }
    if (i >= NMAGS)
        i = NMAGS - 1;
    magindex = static_cast<int16_t>(i);
    return table[i];
}
