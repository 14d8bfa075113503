// Writing PK files. Rasters are packed exactly as gftopk packs them, so a
// font made here decodes like one made by mf and gftopk.
#pragma once

#include <cstddef>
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
// counts, 14 the bitmap. Throws std::invalid_argument on another dyn_f or on
// a glyph whose pixels do not fill its box.
pkraster pkpack(const glyph &g, int dyn_f = -1);

// The nybbles of the packed number n >= 1 (a run or repeat count) for dyn_f
// 0..13. Throws std::invalid_argument otherwise.
std::vector<uint8_t> pkpackednumber(uint32_t n, int dyn_f);

// The three layouts of a packet header, by the flag's low three bits.
enum class pkform {
    shortform,     // 0..3: one-byte fields, packet length up to 1023
    extendedshort, // 4..6: two-byte fields
    longform       // 7: four-byte fields, dx with its fraction, dy
};

// The shortest form that holds a character's fields exactly, as gftopk
// chooses it. The short forms carry the escapement as whole pixels and no dy,
// so a dx with fraction bits, a negative dx or a dy needs the long form, and
// a one-byte code, so codes of 256 and more need it too.
pkform pkchooseform(uint32_t code, int32_t tfm, int32_t dx, int32_t dy, uint32_t width,
                    uint32_t height, int32_t hoff, int32_t voff, size_t rasterbytes);

// The fields of a character packet's header.
struct pkheader {
    int dyn_f = 14;
    bool black_first = false;
    uint32_t length = 0; // the packet length: the header's bytes after the code, and the raster
    uint32_t code = 0;
    int32_t tfm = 0;
    int32_t dx = 0; // pixels x 2^16 (the short forms keep dx / 2^16)
    int32_t dy = 0; // the long form only
    uint32_t width = 0, height = 0;
    int32_t hoff = 0, voff = 0;
};

// The packet length of a raster of rasterbytes under a header of the given form.
uint32_t pkpacketlength(pkform form, size_t rasterbytes);

// Appends a packet header in the given form. Each field is cut to the bytes
// the form gives it: writepk chooses a form that holds them all, and the test
// library makes damaged headers so.
void writepkheader(std::vector<uint8_t> &out, pkform form, const pkheader &h);

// The whole file: preamble, one packet per character in ascending code, each
// in the form pkchooseform gives, then post and no_op padding to a multiple
// of four bytes. A comment longer than 255 bytes is cut; a glyph of no pixels
// gets a 0 x 0 raster. Throws std::invalid_argument for a code given twice,
// and, as pkpack does, for a glyph whose pixels do not fill its box.
std::vector<uint8_t> writepk(const pkfont &f);

} // namespace fontkit
