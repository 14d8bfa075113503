// Printer output for the Panasonic KX-P1124 in its 24-pin 180-dpi
// bit-image mode: a page is a series of 24-row bands, one graphics line each.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/outfile.h"

inline constexpr int LINEBYTES = 1472 * 3;

// The output file; opened and closed by the per-file run.
extern outfile outfp;

// Start of a document: provides the page bitmap.
void begindoc();
// End of a document: nothing for this printer.
void enddoc();
// Prints the whole page bitmap to outfp and flushes it.
void prtbmap();
// Writes one band: its graphics segments (and spaces) and CR LF.
void prtline(const uint8_t *line);
// Bit 7 - i of the result is set when word rows[i] has the mask bit set.
uint8_t packbyte(const uint32_t *const rows[8], uint32_t mask);
// Fills line with the 3-byte columns of the band whose rows, top first, are
// rows[0..23], up to the last word with ink in any row, and returns one past
// that word (0 for a blank band); the bytes after it are left as they were.
int assembleband(const uint32_t *const rows[24], uint8_t *line);
// The ways of assembling a band this build has and the processor can run,
// the plain one (as built where vector instructions are missing) first;
// assembleband takes the last. For tests.
struct bandassembler {
    const char *name;
    int (*assemble)(const uint32_t *const rows[24], uint8_t *line);
};
std::vector<bandassembler> bandassemblers();
