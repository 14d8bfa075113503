// Virtual fonts: a VF file flattened over its base fonts into one raster
// font. The base fonts are made in memory at the size the virtual font uses
// them: Type 1 fonts rasterised, Metafont fonts run through mf and gftopk
// and read back, virtual fonts flattened in turn.
#pragma once

#include <string>
#include <vector>

#include "fontkit/glyph.h"
#include "makefont.h"

// How deep virtual fonts may refer to virtual fonts: real ones go one or
// two levels.
inline constexpr size_t MAXVFDEPTH = 8;

// Flattens the virtual font name, whose VF file is vfpath, at dpi into f.
// Base fonts are made once for each name and resolution, however many
// virtual fonts share them. bases gets the names of the base fonts used.
// False with the reason in why: a damaged VF or TFM file (named), a base
// font that cannot be made, a loop of virtual fonts or one nested too deep.
bool makevirtual(const std::string &name, const std::string &vfpath, double dpi, makecontext &ctx,
                 fontkit::pkfont &f, std::vector<std::string> &bases,
                 std::vector<std::string> &warnings, fault &why);
