// The font directory: which names may become files there, and writing the
// files so that dvidot never opens half of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fault.h"
#include "fontkit/glyph.h"

// Font names of TeX are short; a longer one is more likely a damaged file.
inline constexpr size_t MAXNAMELEN = 64;

// A line as it is written to the terminal: bytes that could move it or hide
// text (names and paths from files, mf's errors) are written as \xNN. It is
// applied once, to the whole line, where the line is written.
std::string printable(const std::string &s);

// Why a font name must not reach mf's command line or a path (letters,
// digits, '-' and '_' only, at most MAXNAMELEN); empty when it may.
std::string badfontname(const std::string &name);

// Why a file name that a map file gives (an encoding or a Type 1 file) must
// not be looked up: a directory part, a leading '.', or a byte other than a
// letter, digit, '.', '-', '_' or '+'. Empty when it may.
std::string badfilename(const std::string &name);

// Creates the directories of path (mode 0755). False with the reason in why.
bool makedirs(const std::string &path, fault &why);

// Places bytes at dest: written to a temporary name in dest's directory,
// flushed to the disk, then renamed over dest, so that dest is either the
// old file or the whole new one. False with the reason in why; then nothing
// is left of the temporary file.
bool placebytes(const std::vector<uint8_t> &bytes, const std::string &dest, fault &why);

// The same for a copy of the file src (a font made in a scratch directory).
bool placefile(const std::string &src, const std::string &dest, fault &why);

// Removes the regular file at path, its directory opened as placebytes
// opens it (no level through another user's link). False with the reason
// in why (the path not in it).
bool removefile(const std::string &path, fault &why);

// Writes the PK file of f at dest as placebytes does.
bool placepk(const fontkit::pkfont &f, const std::string &dest, fault &why);

// Reads a whole file of at most limit bytes. False with the reason in why
// (naming the file) when it cannot be read or is longer.
bool readbytes(const std::string &path, std::vector<uint8_t> &out, fault &why,
               size_t limit = 64u << 20);

// The text of a file, cut at limit bytes; empty when it cannot be read.
std::string readtext(const std::string &path, size_t limit = 1 << 20);
