// Fonts made with Metafont: mf in the 180-dpi 24-pin mode lqlores of
// modes.mf, magnified to the resolution wanted, then gftopk.
#pragma once

#include <string>

#include "fault.h"

struct mfoutput {
    std::string gf; // the GF file mf wrote, in the scratch directory
    std::string pk; // the PK file gftopk wrote from it; empty when not asked for
    // Set when mf reported errors and its GF file is taken all the same: the
    // warning, which names the errors and mf's transcript. The caller keeps
    // the transcript there.
    std::string warning;
    std::string transcript; // mf's transcript, in the scratch directory
    bool timedout = false;  // a failure: mf or gftopk used up its time
};

// Runs mf for the font name (a checked name) at res dots per inch in the
// scratch directory dir and, when pk is asked for, gftopk. The two may run
// timeout seconds together (gftopk at least one). As TeX's own font maker,
// mf runs in nonstopmode and a GF file it wrote despite errors is taken when
// gftopk packs it and its checksum agrees with the font's TFM file (then
// out.warning says so). False with the reason in why: the program's
// failure, mf's first error and where its transcript is kept; then dir holds
// that file alone, or nothing when the run was interrupted (the message
// names no file then).
// source is the path kpathsea found: when it is relative (a source in the
// current directory), mf is told where it is, since it runs elsewhere.
bool runmetafont(const std::string &name, int res, const std::string &source,
                 const std::string &dir, bool pk, int timeout, mfoutput &out, fault &why);

// The first error of a Metafont transcript: its "! ..." line and the line
// after it, on one line, at most 200 bytes; empty when it has none.
std::string mferror(const std::string &transcript);

// The errors of a Metafont transcript for one line: how many, and the first
// few kinds ("6 errors (! Strange path (turning number is zero).)"); empty
// when it has none.
std::string mferrors(const std::string &transcript);
