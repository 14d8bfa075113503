// The frame of the three font fuzzers: the input is the file of font "f",
// written where the driver looks for it, and a fixed DVI file sets all 256
// characters of that font.
//
// Every input runs twice, reading the font file from the disk and with the
// whole-file buffer (-a). Both runs must give the same exit code, the same
// console text and the same printer bytes: the buffer must change how the
// file is read, never what is read.
#pragma once

#include <cstdint>
#include <string>

#include "fixtures.h"
#include "harness.h"

namespace fontfuzz {

inline void init(int *argc, char ***argv) {
    fuzzharness::init(argc, argv);
    support::writefile("font.dvi", fixtures::allchars_dvi());
    fuzzharness::captureconsole(true);
}

inline void run(const std::string &fontfile, const uint8_t *data, size_t size) {
    support::writefile(fixtures::fontdir + fontfile, data, size);
    const std::string dir = "-eTEXFONTS=" + fixtures::fontdir;
    const int rc =
        fuzzharness::run({dir, "-eTEXINPUTS=inputs/", "-eFONTLIST=PK-GF-PXL", "font.dvi"});
    const std::string text = fuzzharness::consoletext();
    const testlib::bytevector out = support::readfile("font.p18");
    const int rcbuf =
        fuzzharness::run({dir, "-eTEXINPUTS=inputs/", "-eFONTLIST=PK-GF-PXL", "-a", "font.dvi"});
    if (rcbuf != rc)
        fuzzharness::fail("the whole-file buffer changes the exit code",
                          std::to_string(rc) + " without, " + std::to_string(rcbuf) + " with -a");
    if (fuzzharness::consoletext() != text)
        fuzzharness::fail("the whole-file buffer changes the console text",
                          "\n--- without -a:\n" + text + "\n--- with -a:\n" +
                              fuzzharness::consoletext());
    if (support::readfile("font.p18") != out)
        fuzzharness::fail("the whole-file buffer changes the printer output");
}

} // namespace fontfuzz
