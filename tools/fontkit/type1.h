// Type 1 fonts rasterised with FreeType into one-bit glyphs.
#pragma once

#include <string>
#include <vector>

#include "glyph.h"
#include "mapfile.h"
#include "tfm.h"

namespace fontkit {

// Rasterises the Type 1 font file fontfile (.pfb or .pfa) for every code
// that metrics defines, at dpi, as entry transforms it (SlantFont,
// ExtendFont). The glyph of code c is encoding[c] looked up by name when
// encoding holds 256 names, else the font's built-in encoding. The PK
// fields come from the TFM: checksum, design size, each tfm width and its
// escapement at dpi. A code whose glyph the font lacks keeps its width with
// no raster and a line in warnings. False with a message in err when the
// font file cannot be read.
bool rasterisetype1(const std::string &fontfile, const mapentry &entry,
                    const std::vector<std::string> &encoding, const tfm &metrics, double dpi,
                    pkfont &f, std::vector<std::string> &warnings, std::string &err);

} // namespace fontkit
