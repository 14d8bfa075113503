// Font map files (psfonts.map, pdftex.map): which Type 1 font, encoding and
// transformation stand behind a TFM name.
#pragma once

#include <string>
#include <string_view>

namespace fontkit {

struct mapentry {
    std::string tfmname;
    std::string psname;   // may be empty
    std::string encfile;  // from "<file.enc" or "<[file.enc"; empty when none
    std::string fontfile; // from "<file.pfb", "<<file.pfa", ...; empty for a resident font
    std::string reencode; // the NAME of "NAME ReEncodeFont"; empty when none
    double slant = 0.0;   // NUMBER SlantFont
    double extend = 1.0;  // NUMBER ExtendFont
};

enum class mapline { entry, blank, bad };

// Parses one line of a map file. blank for comments and empty lines; bad
// with a message in err for a line that cannot be an entry (an unclosed
// quote, a "<" with no file name, a number that is not one, ...).
mapline parsemapline(std::string_view line, mapentry &out, std::string &err);

} // namespace fontkit
