// The font directory: which names may become files there, and writing the
// files so that dvidot never opens half of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fontkit/glyph.h"

// Font names of TeX are short; a longer one is more likely a damaged file.
inline constexpr size_t MAXNAMELEN = 64;

// A name from a file shown in a message: bytes that could move the terminal
// or hide text are written as \xNN.
std::string printable(const std::string &s);

// Why a font name must not reach mf's command line or a path (letters,
// digits, '-' and '_' only, at most MAXNAMELEN); empty when it may.
std::string badfontname(const std::string &name);

// Why a file name that a map file gives (an encoding or a Type 1 file) must
// not be looked up: a directory part, a leading '.', or a byte other than a
// letter, digit, '.', '-', '_' or '+'. Empty when it may.
std::string badfilename(const std::string &name);

// Creates the directories of path (mode 0755). False with a message in err.
bool makedirs(const std::string &path, std::string &err);

// Places bytes at dest: written to a temporary name in dest's directory,
// flushed to the disk, then renamed over dest, so that dest is either the
// old file or the whole new one. False with a message in err; then nothing
// is left of the temporary file.
bool placebytes(const std::vector<uint8_t> &bytes, const std::string &dest, std::string &err);

// The same for a copy of the file src (a font made in a scratch directory).
bool placefile(const std::string &src, const std::string &dest, std::string &err);

// Writes the PK file of f at dest as placebytes does.
bool placepk(const fontkit::pkfont &f, const std::string &dest, std::string &err);

// Reads a whole file of at most limit bytes. False with a message in err
// (naming the file) when it cannot be read or is longer.
bool readbytes(const std::string &path, std::vector<uint8_t> &out, std::string &err,
               size_t limit = 64u << 20);

// The text of a file, cut at limit bytes; empty when it cannot be read.
std::string readtext(const std::string &path, size_t limit = 1 << 20);
