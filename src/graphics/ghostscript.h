// The Ghostscript process of a DVI file: found as gs on PATH, run without a
// shell, always with -dSAFER and with nothing on its command line that a
// DVI file chose; fed one page program at a time on a pipe, it
// answers with one raw PBM page on descriptor 3. Every page has a time
// bound, and the process a memory bound; a process that overruns, dies or
// falls out of step is killed, and the next page starts a new one. The
// signal handler knows the process (sigchild), so no Ghostscript outlives
// the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct gs_limits {
    int seconds = 60;                // wall-clock time for one page (or the prologue)
    long long memory = 2048LL << 20; // address space of the process, bytes
};
extern gs_limits gslimits;

// The path of an executable NAME in an absolute directory of PATH, or "".
std::string findprogram(const char *name);

// Runs a program without a shell and returns its standard output (at most
// max bytes), or false when it could not run or failed.
bool runprogram(const std::vector<std::string> &args, std::string &out, size_t max);

// Starts gs at res dots per inch into the 1472 x 2016 frame; false with the
// reason.
bool gsstart(const std::string &gspath, double res, std::string &why);
bool gsrunning();

// Sends code that draws no page (the prologue, header files, ! code), to
// be run before the next page program; the errors it has reported so far
// are added to errors.
bool gssend(const std::string &code, std::vector<std::string> &errors, std::string &why);

// Sends a page program and reads the page: 2016 rows of 184 bytes, top row
// first, leftmost pixel in the most significant bit. On failure the process
// is gone and why says what happened.
bool gsrender(const std::string &program, std::vector<uint8_t> &page,
              std::vector<std::string> &errors, std::string &why);

// Ends the process: its input closed, a moment to exit, then killed.
void gsstop();
