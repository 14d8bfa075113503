// The run settings: program-wide values fixed once the switches are parsed.
// Plain data that every subsystem may read.
#pragma once

#include <cstdint>
#include <string>

struct page_range {
    int32_t first;
    int32_t last;
    int32_t step;
};

// Beyond this many -o switches the data model has no room; further ranges
// are refused with a message.
inline constexpr int MAXRANGES = 257;

struct run_settings {
    bool fontbuffer = false;   // -a: font files read whole into memory
    bool reverseorder = false; // -b: pages from last to first
    int16_t ncopies = 1;       // -c: stored, not acted on
    uint16_t tracebits = 0;    // -d: trace bits 2, 8, 16, 32, 64, 128
    std::string dvihelp;       // DVIHELP: help command shown by the usage text
    std::string texinputs;     // TEXINPUTS: where the substitution file is looked for
    std::string texfonts;      // TEXFONTS: directory prefix of the font files
    std::string fontlist;      // FONTLIST: formats and their order
    std::string subarg;        // -f: substitution file
    std::string subbase = "texfonts";
    std::string subsuffix = ".sub";
    bool logging = true;   // -l clears it
    int32_t usermag = 868; // -m: run magnification number
    page_range pageranges[MAXRANGES] = {};
    int16_t nranges = 0;
    bool postfonts = true;  // -p clears it; forced on by -o
    bool silent = false;    // -q
    bool runlength = false; // -r
    double xoffset = 1.0;   // -x, inches
    double yoffset = 1.0;   // -y, inches
    // dvips's PostScript specials drawn through Ghostscript; the environment
    // setting DVIDOT_GRAPHICS=off clears it, and every special is then
    // reported as the design reports it.
    bool graphics = true;
};

extern run_settings settings;
extern std::string progname;

// Trace bits of settings.tracebits.
enum : uint16_t {
    TRACE_RASTER = 2,
    TRACE_OPENOK = 8,
    TRACE_OPENFAIL = 16,
    TRACE_OFFPAGE = 32,
    TRACE_FONTBUF = 64,
    TRACE_SETCHAR = 128,
};

// Unix stand-ins for the drive-letter defaults.
inline constexpr const char *DEFAULT_DVIHELP = "man dvidot";
inline constexpr const char *DEFAULT_TEXINPUTS = "/usr/local/share/dvidot/inputs/";
inline constexpr const char *DEFAULT_TEXFONTS = "/usr/local/share/dvidot/fonts/";
inline constexpr const char *DEFAULT_FONTLIST = "PK-GF-PXL";

inline constexpr const char *VERSION = "2.10 [experimental]";
inline constexpr const char *DEVICENAME = "Panasonic KX-P1124 180-dpi matrix printer";

// The font directory used when TEXFONTS is not set, the same for dvidot and
// dvidot-mkfonts so that the fonts the one makes are where the other looks:
// the system directory (DEFAULT_TEXFONTS; tests give another) when it exists
// and the user may write to it; else the user's own
// $XDG_DATA_HOME/dvidot/fonts/ (XDG_DATA_HOME set to an absolute path), else
// $HOME/.local/share/dvidot/fonts/ (HOME absolute); the system directory
// again when neither variable helps. Ends in "/" when system does.
std::string defaultfontdir(const std::string &system = DEFAULT_TEXFONTS);

// Every setting at its default, with DVIHELP, TEXINPUTS, TEXFONTS and
// FONTLIST read from the environment (a variable set to "" empties its
// setting).
run_settings defaultsettings();
// Gives settings those values.
void setdefaults();
