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
// font file cannot be read, or the entry or the size cannot be rasterised;
// namesfile, when given, is set then when the message names the font file
// (else it names entry.tfmname or FreeType).
bool rasterisetype1(const std::string &fontfile, const mapentry &entry,
                    const std::vector<std::string> &encoding, const tfm &metrics, double dpi,
                    pkfont &f, std::vector<std::string> &warnings, std::string &err,
                    bool *namesfile = nullptr);

// How the outlines are fitted to the pixel grid. The call above takes
// unhinted outlines (type1.cpp says why); the others are there to be
// measured against (bench/type1fidelity).
enum class type1hinting {
    none,  // unhinted outlines, rendered one-bit
    mono,  // FreeType's hinting for one-bit targets, rendered one-bit
    light, // light hinting rendered in grey, thresholded at half
};

bool rasterisetype1(const std::string &fontfile, const mapentry &entry,
                    const std::vector<std::string> &encoding, const tfm &metrics, double dpi,
                    pkfont &f, std::vector<std::string> &warnings, std::string &err,
                    type1hinting hinting, bool *namesfile = nullptr);

} // namespace fontkit
