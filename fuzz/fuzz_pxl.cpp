// The input is a PXL font file, read as font "f" (868/f.pxl) by a DVI file that
// sets all its characters, with and without the whole-file buffer.
#include "fontfuzz.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fontfuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fontfuzz::run("868/f.pxl", data, size);
    return 0;
}
