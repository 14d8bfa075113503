// The input is a GF font file, read as font "f" (174/f.gf) by a DVI file that
// sets all its characters, with and without the whole-file buffer.
#include "fontfuzz.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fontfuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fontfuzz::run("174/f.gf", data, size);
    return 0;
}
