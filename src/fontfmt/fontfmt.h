// Readers of the PK, GF and PXL font formats. Each directory reader fills
// the current font's records from fontstream and returns 0, or -1 after a
// warning of its own; each character reader delivers one character's raster
// row by row through out (or reads it without delivering when out is null).
#pragma once

#include <cstdint>

using rowout_t = void (*)(int c, int r);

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
