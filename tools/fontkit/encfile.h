// Encoding files (.enc): a PostScript array of 256 glyph names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fontkit {

// Parses "/Name [ /g0 /g1 ... ] def" with "%" comments into the 256 glyph
// names of codes 0..255 (".notdef" for unused codes). False with a message
// in err when the text is not such an array or does not hold 256 names.
bool parseenc(std::string_view text, std::vector<std::string> &names, std::string &err);

} // namespace fontkit
