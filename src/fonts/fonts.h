// Font management: finding, opening and loading fonts. The records they fill
// are plain data of their own (fonts/records.h), which every layer may read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/records.h"
#include "platform/stream.h"

// The resolution in dots per inch that names PK and GF files of
// magnification number m: the integer nearest to m / 5.
int fontresolution(int m);

// Reads the rest of a font definition from s, creates the record, makes it
// current and loads the font.
void readfont(bytestream &s, int32_t k);
// The record of font number k (its latest definition), or none.
font_entry *findfont(int32_t k);
// Allocates and decodes the raster of character c of the current font.
void loadchar(int c);
// Copies rowbuf into row r of character c of the current font.
void putrow(int c, int r);

// Starts a DVI file with no fonts.
void resetfonts();
// Closes every font file and frees every record (end of a DVI file).
void freefonts();
// Closes the open font files (end of the run).
void closefontfiles();
// Ends the substitution file (end of the run; tests).
void closesubfile();
// Where the substitution file is looked for, in order: -f's file (or the
// first DVI file's NAME.sub), texfonts.sub here, texfonts.sub in TEXINPUTS.
std::vector<std::string> subfilepaths();
