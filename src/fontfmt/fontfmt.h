// Readers of the PK, GF and PXL font formats. Each directory reader fills
// the current font's records from fontstream and returns 0, or -1 after a
// warning of its own; each character reader delivers one character's raster
// row by row through out (or reads it without delivering when out is null).
#pragma once

#include <cstdint>

#include "formats/pkformat.h"

class bytestream;

using rowout_t = void (*)(int c, int r);

// The first bytes of the three formats: PK and GF files start with the pre
// command (the same byte in both) and their identification byte (PK_ID, in
// formats/pkformat.h, and GF_ID), a PXL file with its id word.
inline constexpr int FONT_PRE = PK_PRE;
inline constexpr int GF_ID = 131;
inline constexpr uint32_t PXL_ID = 1001;

// The font file formats, numbered as font_entry::fonttype keeps them.
enum : int { FONT_GF = 0, FONT_PK = 1, FONT_PXL = 2 };
// The format of the font file s by its first bytes, or -1 when it is none
// of the three. Leaves s anywhere; every reader seeks where it starts.
int fontformat(bytestream &s);

int readpk();
int charpk(int c, rowout_t out);
void skpkspec();

int readgf();
int chargf(int c, rowout_t out);
void skgfspec();

int readpxl();
int charpxl(int c, rowout_t out);

// Row width in words of the character being decoded, and the clearing of
// that many words of rowbuf.
extern int rowwords;
void zerorow();
