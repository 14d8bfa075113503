// Font file opening; internal to fonts/.
#pragma once

#include <string>

#include "fonts/fonts.h"

// Makes the file of the current font the current font file stream.
void openfont(const std::string &name);
// Undoes whole-file buffering of s before it is closed.
void freefbuf(bytestream *s);
// Prepares a new font record: magnification, character records, file, format.
void reldfont(font_entry *f);
