// Conversions of doubles to the integer widths of the formats. A value
// beyond the 32-bit range (which no sound file produces) is clamped first,
// so that no input can make the conversion undefined.
#pragma once

#include <cmath>
#include <cstdint>

// Truncation toward zero into 32 bits; NaN gives 0.
inline int32_t trunc32(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Truncation toward zero, taken as 16 bits like every pixel value.
inline int16_t trunc16(double x) { return static_cast<int16_t>(trunc32(x)); }
