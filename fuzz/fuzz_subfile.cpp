// The input is a font substitution file (t.sub, the one the driver looks
// for beside t.dvi). The DVI file names two fonts that do not exist, so
// the file is read and then looked up at every candidate magnification; font "f"
// (PK) exists, so that a substitution can lead to a real font.
#include <cstdint>

#include "fixtures.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzharness::init(argc, argv);
    support::writefile("t.dvi", fixtures::missing_dvi());
    support::writefile(fixtures::fontdir + "174/f.pk", fixtures::small_pk());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    support::writefile("t.sub", data, size);
    fuzzharness::run({"-eTEXFONTS=" + fixtures::fontdir, "-eTEXINPUTS=inputs/",
                      "-eFONTLIST=PK-GF-PXL", "t.dvi"});
    return 0;
}
