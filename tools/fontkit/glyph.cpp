/*
 * Turns resolutions and TFM widths into the 16.16 fixed-point numbers that a PK font carries.
 */
#include "glyph.h"

#include <cmath>
#include <limits>

namespace fontkit {

int32_t pixelsperpoint(double dpi) {
    return static_cast<int32_t>(std::lround(dpi / 72.27 * 65536.0));
}

std::optional<int32_t> escapement(int32_t tfmwidth, int32_t designsize, double dpi) {
    // A width of 524288 (0.5) at design size 10485760 (10 pt) and 72.27 dpi gives 5 pixels, so
    // 327680 units.
    const double pixels =
        static_cast<double>(tfmwidth) / 1048576.0 * (designsize / 1048576.0) * dpi / 72.27;
    const double units = std::round(pixels * 65536.0);
    // Tested as doubles, which hold both ends exactly, before the conversion.
    if (!(units >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          units <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::nullopt;
    return static_cast<int32_t>(units);
}

} // namespace fontkit
