// Making one font file set (DIR/RES/NAME.pk, and .gf for Metafont fonts)
// from the font's source; the orchestrator calls it from its workers.
#pragma once

#include <string>
#include <vector>

#include "fontsource.h"
#include "workarea.h"

struct makecontext {
    workarea &work;
    int timeout = 300;   // seconds for each font: mf and gftopk together, a virtual font whole
    preference prefer{}; // for base fonts of virtual fonts too
};

struct makeresult {
    bool ok = false;
    std::vector<std::string> placed; // the files written
    std::vector<std::string> notes;  // things worth a line of their own
    std::string detail;              // said after the source: "over ptmr8r"
    fault why;                       // why not, when !ok
    bool timedout = false;           // !ok: the font's time is used up
};

// Makes the files missing (paths in the font directory ending in .pk or
// .gf) of the font name at res dots per inch from src. Safe to call from
// several threads at once.
makeresult makefont(const std::string &name, int res, const std::vector<std::string> &missing,
                    const fontsource &src, makecontext &ctx);
