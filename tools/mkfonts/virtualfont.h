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

// What one font may ask of its virtual fonts, all levels together: base
// font requests (one for each local font a flattening uses). Real virtual
// fonts make a few dozen; nesting that multiplies sizes at every level
// stops here, after the same work whatever its breadth.
inline constexpr size_t MAXBASEREQUESTS = 4096;

// The glyphs of the base fonts that a run holds at once: a font past it is
// refused. The base fonts no flattening holds are kept for later fonts only
// while all together stay under the smaller bound.
inline constexpr uint64_t MAXGLYPHBYTES = uint64_t{160} << 20;
inline constexpr uint64_t MAXCACHEDGLYPHBYTES = uint64_t{64} << 20;

// What the flattening has cost in this process: base font requests, base
// fonts made (not taken from the cache), and the bytes of the base fonts'
// glyphs held now and at most. For tests and benchmarks.
struct vfcounters {
    uint64_t requests = 0, made = 0, glyphbytes = 0, peakglyphbytes = 0;
};
vfcounters vfcounts();

// Flattens the virtual font name, whose VF file is vfpath, at dpi into f.
// Base fonts are made once for each name and resolution, however many
// virtual fonts share them. bases gets the names of the base fonts used.
// False with the reason in why: a damaged VF or TFM file (named), a base
// font that cannot be made, a loop of virtual fonts or one nested too deep,
// more work or time than a font may take (MAXBASEREQUESTS, the context's
// timeout for the whole font) or more glyph memory than the run may hold.
bool makevirtual(const std::string &name, const std::string &vfpath, double dpi, makecontext &ctx,
                 fontkit::pkfont &f, std::vector<std::string> &bases,
                 std::vector<std::string> &warnings, fault &why);
