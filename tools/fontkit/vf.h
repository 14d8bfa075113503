// Virtual fonts: reading a VF file, and flattening each of its characters
// into one raster made of its base fonts' glyphs and its rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "glyph.h"
#include "tfm.h"

namespace fontkit {

struct vffontdef {
    int32_t number = 0; // the local font number
    uint32_t checksum = 0;
    int32_t scale = 0;  // s: fix_word relative to the virtual font's size
    int32_t design = 0; // d: fix_word, points
    std::string area;
    std::string name;
};

struct vfchar {
    uint32_t code = 0;
    int32_t tfm = 0;          // width, fix_word
    std::vector<uint8_t> dvi; // the packet's DVI commands
};

struct vffile {
    uint32_t checksum = 0;
    int32_t designsize = 0; // fix_word, points
    std::vector<vffontdef> fonts;
    std::vector<vfchar> chars;
};

// Reads a VF file. False with a message in err when it is damaged.
bool readvf(const std::vector<uint8_t> &bytes, vffile &out, std::string &err);

// Supplies a base font as rasters at dpi: its glyphs in pixels of that
// resolution. Returns null with a message in err when it cannot be made.
using baseprovider =
    std::function<const pkfont *(const vffontdef &def, double dpi, std::string &err)>;

// Flattens every character of vf that its TFM defines into f at dpi (the
// resolution of the file the driver opens): checksum and design size from
// the TFM, each character's tfm width and escapement from the TFM, its
// raster the union of its packet's glyphs (each placed with one rounding)
// and rules. Characters the packet takes from a base font that lacks them
// are left out of the raster, with a line in warnings. False with a message
// in err when a packet is damaged or a base font cannot be had.
bool flattenvf(const vffile &vf, const tfm &metrics, double dpi, const baseprovider &base,
               pkfont &f, std::vector<std::string> &warnings, std::string &err);

} // namespace fontkit
