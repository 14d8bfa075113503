// Fixed inputs of the fuzz targets and the building blocks of their seeds,
// all made with the test library's writers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testlib/bytes.h"
#include "testlib/dviwriter.h"

namespace fixtures {

// The font directory given to the driver (-eTEXFONTS=...). A font used at
// its design size is looked for as fonts/174/NAME.pk or .gf and as
// fonts/868/NAME.pxl.
inline const std::string fontdir = "fonts/";

// Small fonts with a few glyphs of every shape the readers distinguish: a
// run-length and a bitmap packet, repeated rows, a glyph wider than one
// word, a descender and an empty box. The PK font is installed as "f" for
// fuzz_dvi and fuzz_subfile; fuzz_dvi also has the GF one as "g" and the
// PXL one as "p".
testlib::bytevector small_pk();
testlib::bytevector small_gf();
testlib::bytevector small_pxl();

// Sets the characters of s in the current font, a space moving right 3 pt:
// words of the small fonts.
void write(testlib::dviwriter &d, const std::string &s);

// 10 pt font definitions with TeX's units.
testlib::dvifont font(uint32_t k, const std::string &name, uint32_t scaled = 10u << 16);

// The DVI file of the font fuzzers: defines font "f" (checksum 0x12345678)
// at its design size and sets all 256 characters (set_char, set1 and put1),
// with rules and every kind of move, on one page, and some characters again
// across the page edges on a second.
testlib::bytevector allchars_dvi();

// The DVI file of fuzz_subfile: it names the missing fonts "missing" (at
// its design size, magnification number 868) and "other" (at 12 pt, 1042),
// so that each lookup scans the substitution file, and sets characters of
// both.
testlib::bytevector missing_dvi();

// The fixed files of fuzz_switches, each with its path in the work directory: sw.dvi (five
// pages of fonts f, g, p, a missing font that the substitution files replace and one that
// nothing replaces, characters across every edge), two.dvi (a second file for the state carried
// from one file to the next), the substitution files sw.sub, alt.sub and inputs/texfonts.sub,
// and fonts f, g and p at the resolutions that -m0, -m1, -m2, -m-1 and -m1000 ask for. So the
// switches change what is printed, not only what is parsed.
std::vector<std::pair<std::string, testlib::bytevector>> switches_files();

} // namespace fixtures
