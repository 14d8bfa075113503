// The frame shared by the fuzz targets: every process works in a fresh
// temporary directory (the driver writes its output, log and scratch files
// into the current directory), and every input runs the whole driver
// in-process through dvidot_main.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fail.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "testlib/bytes.h"

namespace fuzzharness {

// Called from LLVMFuzzerInitialize. Makes libFuzzer's path arguments
// absolute (libFuzzer reads them after this returns), creates the work
// directory under $TMPDIR and enters it, and sends the console to
// /dev/null.
void init(int *argc, char ***argv);

// Runs the driver with these switches and files (argv[0] is supplied) and
// checks what every run must leave behind: an exit code of 0 or 1, no
// scratch file, no file descriptor left open, a printer stream (NAME.p18 of
// the last file named) of whole, well-formed pages. A broken rule aborts, which
// libFuzzer reports as a crash with the input saved. With FUZZ_REPEAT=1 in the
// environment every run is made twice and must give the same exit code,
// console text and printer bytes.
int run(const std::vector<std::string> &args);

// The console output of the last run, when capture is on (off by default:
// the console then goes to /dev/null).
void captureconsole(bool on);
const std::string &consoletext();

} // namespace fuzzharness

// The real cmr10 PK font at 174 dpi, embedded at build time.
extern const unsigned char cmr10_pk[];
extern const unsigned long cmr10_pk_size;
