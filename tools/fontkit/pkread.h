// Reading PK files back into glyphs: the base fonts of a virtual font that
// Metafont made, and the checks of the fonts this tool writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glyph.h"

namespace fontkit {

// Decodes a whole PK file; the characters come out in ascending code.
// Specials and no_ops are passed over. False with a message in err when it is
// damaged: every count is checked against the file and the glyph box, a
// glyph over maxglyphside pixels a side or a font over maxfontpixels is
// refused, and so is a code that appears twice.
bool readpk(const std::vector<uint8_t> &bytes, pkfont &out, std::string &err);

} // namespace fontkit
