// The input is a DVI file. Font "f" (PK), "g" (GF), "p" (PXL) and the real
// cmr10 (PK) are installed, so that font definitions from the input find
// fonts and characters are loaded and painted.
//
// The driver never reads the preamble's num field (it takes the units from
// the postamble), so its first two bytes (input bytes 2 and 3) choose the
// switches of the run, and bit 0 of its third byte names the file twice,
// for the state carried from one DVI file to the next; the fuzzer then
// reaches every switch combination with one input format. (TeX writes
// 0x01 0x83 0xA8 there: -p, -c2, -d32, -d24, once.)
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzharness::init(argc, argv);
    support::writefile(fixtures::fontdir + "174/f.pk", fixtures::small_pk());
    support::writefile(fixtures::fontdir + "174/g.gf", fixtures::small_gf());
    support::writefile(fixtures::fontdir + "868/p.pxl", fixtures::small_pxl());
    support::writefile(fixtures::fontdir + "174/cmr10.pk", cmr10_pk, cmr10_pk_size);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    support::writefile("in.dvi", data, size);
    std::vector<std::string> args = {"-eTEXFONTS=" + fixtures::fontdir, "-eTEXINPUTS=inputs/",
                                     "-eFONTLIST=PK-GF-PXL"};
    const uint8_t a = size > 2 ? data[2] : 0, b = size > 3 ? data[3] : 0;
    static const char *const first[8] = {"-p",    "-a",   "-b",  "-r",
                                         "-o1:3", "-o-1", "-m1", "-x-0.3in"};
    static const char *const second[8] = {
        "-c2", "-d32", "-d128", "-d64", "-l", "-q", "-eFONTLIST=PXL-gf", "-d24"};
    for (int i = 0; i < 8; ++i) {
        if (a & (1 << i))
            args.push_back(first[i]);
        if (b & (1 << i))
            args.push_back(second[i]);
    }
    args.push_back("in.dvi");
    if (size > 4 && (data[4] & 1))
        args.push_back("in.dvi");
    fuzzharness::run(args);
    return 0;
}
