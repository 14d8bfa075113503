// Font map files (psfonts.map, pdftex.map): which Type 1 font, encoding and
// transformation stand behind a TFM name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fontkit {

struct mapentry {
    std::string tfmname;
    std::string psname;   // empty when the line names none (dvips then takes the TFM name)
    std::string encfile;  // from "<file.enc" or "<[file.enc"; empty when none
    std::string fontfile; // from "<file.pfb", "<<file.pfa", ...; empty for a resident font
    std::string reencode; // the NAME of "NAME ReEncodeFont"; empty when none
    double slant = 0.0;   // NUMBER SlantFont
    double extend = 1.0;  // NUMBER ExtendFont
    // The words of the quoted PostScript code that are none of the three
    // forms above (such as "/PaintType 2 store"), joined by single blanks:
    // code that a raster made from the outlines does not apply.
    std::string othercode;
};

enum class mapline { entry, blank, bad };

// The longest line, and the longest name (TFM name, PostScript name, file
// name, word of the PostScript code), that an entry may have.
inline constexpr size_t maxmapline = 65536;
inline constexpr size_t maxmapname = 255;

// Parses one line of a map file. blank for comments and empty lines; bad
// with a message in err for a line that cannot be an entry (an unclosed
// quote, a "<" with no file name, a number that is not one, ...).
mapline parsemapline(std::string_view line, mapentry &out, std::string &err);

// Reads a whole map file: every entry goes into entries under its TFM name.
// Each line that is bad, and each thing read but not used, gives a warning
// "line N: ..." (the caller names the file); after maxmapwarnings of them
// one more says how many followed. When bad is given, each bad line also
// goes into it under the word it begins with (the TFM name it was meant
// for) as "line N: what is wrong", unless that name was read before, so that
// a font whose only line is damaged can be told from one the map lacks.
inline constexpr size_t maxmapwarnings = 100;
void readmap(std::string_view text, std::map<std::string, mapentry> &entries,
             std::vector<std::string> &warnings, std::map<std::string, std::string> *bad = nullptr);

// A map file indexed for the few names a run looks up: one pass finds the
// lines of each TFM name (the word a line begins with), and only the lines
// of a name looked up are parsed. A lookup gives what readmap's entries, and
// then its bad lines, give for the name. The text must outlive the index.
// Lookups may run in several threads at once.
class mapindex {
  public:
    explicit mapindex(std::string_view text);
    mapindex(const mapindex &) = delete;
    mapindex &operator=(const mapindex &) = delete;
    // The entry of tfmname; else, when a line meant for it is bad, mapline::bad
    // with "line N: what is wrong" in err; else mapline::blank.
    mapline lookup(std::string_view tfmname, mapentry &out, std::string &err) const;

  private:
    struct lineref {
        std::string_view name; // a view into the text
        size_t at = 0, length = 0, number = 0;
        uint32_t next = 0; // 1 + the next line of the same bucket, 0 at the end
    };
    static uint64_t hash(std::string_view name);
    std::string_view text_;
    // The lines with a name in file order, chained by the hash of their
    // names: a few allocations for the whole file, no sort.
    std::vector<lineref> lines_;
    std::vector<uint32_t> heads_, tails_; // 1 + a line, 0 for none
};

} // namespace fontkit
