// Font file names and the font substitution file; internal to fonts/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The candidate file names of one font at magnification number m, in the
// order of the format ranks: dir + resolution + "/" + name + ".pk"/".gf",
// and dir + m + "/" + name + ".pxl".
std::vector<std::string> fntnames(const std::string &dir, const std::string &name, int m);

// Looks name at magnification number m up in the substitution file, which
// is read once for each DVI file, at its first lookup. True
// with the substitute's name and magnification number (0 when the line
// gives none); false with both cleared.
bool fontsub(std::string &subname, int16_t &submag, const std::string &name, int m);
// Starts a DVI file: the substitution file is read again at its first
// lookup, and its bad lines are reported again.
void resetsubs();
