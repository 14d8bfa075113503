// The run of one DVI file.
#pragma once

#include <string>

// Per-file names, for messages and tests.
struct file_names {
    std::string dvidir, dvistem, dviext, dvipath, outpath;
};
extern file_names dvinames;

// The names of the files of the run of the DVI file named arg: a name
// without extension gets ".dvi"; the output goes beside it as NAME.p18.
file_names filenamesof(const std::string &arg);
// The set-up every reading of a DVI file begins with, in a run (dviinit)
// and in fontrequests(): the format ranks from settings.fontlist (fatal when
// it names no format), the fonts of an earlier file dropped, the DVI file's
// own substitution file when none is named, and the DVI file opened. False
// when it cannot be opened.
bool opendvi(const file_names &names);
// Reads the preamble's first two bytes from the DVI stream; fatal unless
// they begin DVI format 2.
void readpreamble();

// Fatal when the DVI file named by arg is one of the scratch files (by any
// name): the page store would overwrite it. Every file is checked before
// the first is run, as the first creates the scratch files.
void refusescratchdvi(const char *arg);

// Processes one DVI file. Returns false when the run must end after it (a
// postamble was met inside a page).
bool dvifile(const char *arg);
void dviinit(const char *arg);
void dviterm();
// Closes the DVI and output files if they are open (end of the run).
void closedvifiles();
