#include "glyph.h"

#include <cmath>

namespace fontkit {

int32_t pixelsperpoint(double dpi) {
    return static_cast<int32_t>(std::lround(dpi / 72.27 * 65536.0));
}

int32_t escapement(int32_t tfmwidth, int32_t designsize, double dpi) {
    const double pixels =
        static_cast<double>(tfmwidth) / 1048576.0 * (designsize / 1048576.0) * dpi / 72.27;
    return static_cast<int32_t>(std::llround(pixels * 65536.0));
}

} // namespace fontkit
