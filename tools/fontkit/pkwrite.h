// Writing PK files. Rasters are packed exactly as gftopk packs them, so a
// font made here decodes like one made by mf and gftopk.
#pragma once

#include <cstdint>
#include <vector>

#include "glyph.h"

namespace fontkit {

// A packed raster: the flag's dyn_f (0..13 run counts, 14 the plain bitmap),
// the colour of the first run, and the raster bytes.
struct pkraster {
    int dyn_f = 14;
    bool black_first = false;
    std::vector<uint8_t> bytes;
};

// Packs a glyph's pixels. dyn_f -1 chooses as gftopk does; 0..13 forces run
// counts, 14 the bitmap.
pkraster pkpack(const glyph &g, int dyn_f = -1);

// The whole file: preamble, one packet per character in the shortest form
// that holds its fields, post and padding.
std::vector<uint8_t> writepk(const pkfont &f);

} // namespace fontkit
