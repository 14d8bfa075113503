// Where a font comes from: a virtual font, a Metafont source or a Type 1
// font named by the installation's map file.
#pragma once

#include <string>

#include "fault.h"
#include "fontkit/mapfile.h"
#include "fontkit/tfm.h"

enum class sourcekind {
    none,        // nothing to make it from
    virtualfont, // NAME.vf: flattened over its base fonts
    metafont,    // NAME.mf: mf and gftopk
    type1,       // a map entry with a font file: rasterised
    resident,    // a map entry without a font file: a printer's own font
    damaged,     // the map line of the font cannot be read
};

struct fontsource {
    sourcekind kind = sourcekind::none;
    std::string file;        // the VF file, the Metafont source or the Type 1 file
    fontkit::mapentry entry; // the map entry of a Type 1 or resident font
    fault why;               // none: what was looked for; damaged: what is wrong
};

// Which source wins when a font has several. dvips takes a virtual font
// first, as every DVI translator must. Of the rest the default takes the
// Metafont source before the Type 1 font: Metafont draws in the printer's
// own mode, and the Computer Modern fonts, which have both, keep the glyphs
// they had before Type 1 fonts were made here.
enum class preference { metafont, type1 };

// The source of the font name (a checked name).
fontsource findsource(const std::string &name, preference pref);

// The source for the progress line: "Metafont cmr10.mf", "Type 1
// utmr8a.pfb", "virtual font ptmr8t.vf".
std::string describe(const fontsource &s);

// Reads the TFM file of the font name, found with kpathsea. False with the
// reason in why, naming the file.
bool loadtfm(const std::string &name, fontkit::tfm &metrics, fault &why);
