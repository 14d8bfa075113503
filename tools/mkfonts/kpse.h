// TeX's file search (kpathsea) in-process: where the installation keeps the
// TFM, VF, map, encoding, Type 1 and Metafont files of a font.
#pragma once

#include <string>

namespace kpse {

enum class kind { tfm, vf, map, enc, type1, mf };

// Starts the search library once, for the whole process. argv0 is the
// program's invocation name (kpathsea finds its configuration relative to
// it). Removes TEXFONTS from the process environment first.
void init(const char *argv0);

// The path of the file name (with its extension, e.g. "cmr10.tfm") of the
// given kind, or empty when the installation has none. Never runs the
// mktex scripts. Each name is searched once; the answer is kept for the
// rest of the run. Safe to call from any thread.
std::string find(const std::string &name, kind k);

// The kind as a word for messages: "TFM", "VF", "map", ...
const char *kindname(kind k);

} // namespace kpse
