// The command line of dvidot-mkfonts.
#pragma once

#include <string>
#include <vector>

#include "fontsource.h"

inline constexpr int DEFAULT_TIMEOUT = 300;
inline constexpr int MAXJOBS = 256;

struct options {
    std::vector<std::string> dvifiles;
    std::string dir;       // directory prefix, ending in "/" unless empty
    bool dirgiven = false; // -d given; else the driver's default is taken
    std::vector<std::string> formats{"pk"};
    std::string mag; // text of -m, empty when not given
    bool dryrun = false;
    int timeout = DEFAULT_TIMEOUT;
    int jobs = 0; // 0: one per processor
    preference prefer = preference::metafont;
};

// What the command line asks for.
struct cmdline {
    enum { run, help, usage } action = run;
    std::string error; // usage: what is wrong, for the line before the usage text
};

// Reads the arguments (without the program name) into o. Options take their
// value as "-d DIR", "-dDIR", "--dir DIR" or "--dir=DIR"; "--" ends them.
// The first -h or --help asks for the help text, whatever follows.
cmdline parseoptions(const std::vector<std::string> &args, options &o);
