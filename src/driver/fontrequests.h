// What the driver will open for each font a DVI file defines: the font
// search of a run, without printing a page. dvidot-mkfonts asks it which
// files to make, so that it makes exactly the ones the driver looks for.
#pragma once

#include <string>
#include <vector>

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

// Reads the preamble and the postamble of the DVI file that arg names on
// dvidot's command line (".dvi" added to a name without extension) with the
// current settings and format ranks, and returns its font definitions in
// file order. Without a substitution file set, the DVI file's own is taken,
// as in a run. Throws fatal_exit, with the driver's message, when the driver
// cannot read the file; leaves no file open and settings.postfonts as it was
// either way. The caller sets the console (the driver still reports
// neighbours and substitutes there) and resets the font state between files.
std::vector<font_request> fontrequests(const std::string &arg);
