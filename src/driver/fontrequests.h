// What the driver will open for each font a DVI file defines: the font
// search of a run, without printing a page. dvidot-mkfonts asks it which
// files to make, so that it makes exactly the ones the driver looks for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "driver/settings.h"

struct font_request {
    std::string name; // area followed by name, up to a NUL, as the driver keeps it
    int arealen = 0;  // as the definition gives them; name is shorter when it held a NUL
    int namelen = 0;
    int mag = 0; // magnification number of the first file the search tries
    int res = 0; // its resolution in dots per inch (the directory of PK and GF files)
    // The file names tried first, at mag, in the order of the format ranks.
    std::vector<std::string> candidates;
    std::string opened; // the file the search opened (maybe a neighbour or a
                        // substitute); empty when it found none
};

struct font_requests {
    std::vector<font_request> fonts; // the font definitions, in file order
    std::string subfile;             // the substitution file the search took
};

// Reads the preamble and the postamble of the DVI file that arg names on
// dvidot's command line (".dvi" added to a name without extension) as a run
// with the settings with reads them: its format ranks from with.fontlist,
// its fonts from the postamble (as without -p), the substitution file with
// names, else the DVI file's own. Returns its font definitions. What the
// search reports (neighbours, substitutes) goes to report, or nowhere when
// report is null. Throws fatal_exit, with the driver's message, when the
// driver cannot read the file (and the font file in fontfile when a font
// file is what it cannot read). Either way the driver is left as it was
// found: settings, the format ranks, the console and the fatal flag as they
// were, no file open, no font held.
font_requests fontrequests(const std::string &arg, const run_settings &with, FILE *report);
