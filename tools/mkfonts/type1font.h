// Type 1 fonts named by dvips's map file (psfonts.map): the map entry of a
// TFM name, and the font rasterised with its encoding and its metrics.
#pragma once

#include <string>
#include <vector>

#include "fault.h"
#include "fontkit/glyph.h"
#include "fontkit/mapfile.h"

enum class maplookup {
    found,   // entry set
    absent,  // the map file has no line for the name (or there is no map file)
    damaged, // the name's line cannot be read: err names the file, the line and the fault
};

// The map entry of tfmname. The map file is read and indexed once, at the
// first call, and only the lines of the names looked up are parsed; of two
// lines for one name the first counts, as in dvips. Safe to call from
// several threads.
maplookup findmapentry(const std::string &tfmname, fontkit::mapentry &entry, fault &err);

// The map file's path for messages ("psfonts.map" when there is none).
std::string mapfilename();

// Searches the files that maketype1 will need for the font (its encoding
// file, font file and TFM file), so that a worker making it finds them
// searched already. Names that maketype1 refuses are not searched.
void findtype1files(const std::string &tfmname, const fontkit::mapentry &entry);

// Rasterises the Type 1 font that entry names for the font tfmname at dpi
// into f: the encoding file, the font file and the TFM file found with
// kpathsea and checked. Characters the font lacks add lines to warnings.
// False with the reason in why, naming the file that is wrong.
bool maketype1(const std::string &tfmname, const fontkit::mapentry &entry, double dpi,
               fontkit::pkfont &f, std::vector<std::string> &warnings, fault &why);
