// TFM files (the metrics TeX reads) for the font library's tests: a range of codes with a width
// each, the header of lh = 2 words (checksum, design size), one entry in each of the height,
// depth and italic tables, and no lig/kern, extensible or parameter tables.
//
// Usage:
//   testlib::tfmfile f{.bc = 65, .ec = 67, .widths = {1u << 19, 3u << 18, 1u << 20}};
//   testlib::bytevector file = f.bytes();    // the file, to be read or spoiled
//   fontkit::tfm t = testlib::onechar('x', 1 << 19, 10 << 20).metrics();
#pragma once

#include "fontkit/tfm.h"
#include "testlib/bytes.h"

#include <cstdint>
#include <vector>

namespace testlib {

// Code bc + i has width index i + 1 when widths has an entry for it; the other codes of the
// range do not exist. Fields can be spoiled after it is made.
struct tfmfile {
    unsigned bc = 0, ec = 0;
    std::vector<uint32_t> widths;    // widths[0] for code bc, ..., fix_words
    uint32_t designsize = 10u << 20; // fix_word, points
    uint32_t checksum = 0xcafe0001;
    unsigned nh = 1, nd = 1, ni = 1;

    bytevector bytes() const;
    // The metrics that fontkit reads from bytes(), made directly: so a width that TeX would
    // refuse still reaches the code that takes metrics.
    fontkit::tfm metrics() const;
};

// The TFM of a font of one character, code, of the given width (checksum 0).
tfmfile onechar(uint32_t code, int32_t width, int32_t designsize);

} // namespace testlib
