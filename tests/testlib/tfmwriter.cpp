/*
 * Turns one set of fields into TFM file bytes or directly into fontkit metrics; both treat a code
 * past the end of widths as absent, so change them together.
 */
#include "testlib/tfmwriter.h"

namespace testlib {

bytevector tfmfile::bytes() const {
    // Comparing first keeps the unsigned subtraction from wrapping: bc = 1, ec = 0 gives 0.
    const unsigned n = ec + 1 > bc ? ec + 1 - bc : 0;
    const unsigned nw = static_cast<unsigned>(widths.size()) + 1;
    // In 4-byte words: one character gives 6 + 2 + 1 + 2 + 3 = 14.
    const unsigned lf = 6 + 2 + n + nw + nh + nd + ni;
    bytesink out;
    for (unsigned v : {lf, 2u, bc, ec, nw, nh, nd, ni, 0u, 0u, 0u, 0u})
        out.be(2, v);
    out.be(4, checksum);
    out.be(4, designsize);
    // The width index fills the top byte; index 0 marks a missing character.
    for (unsigned i = 0; i < n; ++i)
        out.be(4, i < widths.size() ? (i + 1) << 24 : 0);
    out.be(4, 0); // width[0]
    for (uint32_t w : widths)
        out.be(4, w);
    for (unsigned i = 0; i < nh + nd + ni; ++i)
        out.be(4, 0);
    return out.bytes();
}

fontkit::tfm tfmfile::metrics() const {
    fontkit::tfm t;
    t.checksum = checksum;
    t.designsize = static_cast<int32_t>(designsize);
    t.bc = static_cast<int>(bc);
    t.ec = static_cast<int>(ec);
    for (unsigned c = bc; c <= ec; ++c) {
        const size_t i = c - bc;
        t.present.push_back(i < widths.size());
        t.widths.push_back(i < widths.size() ? static_cast<int32_t>(widths[i]) : 0);
    }
    return t;
}

tfmfile onechar(uint32_t code, int32_t width, int32_t designsize) {
    tfmfile f;
    f.bc = f.ec = code;
    f.widths = {static_cast<uint32_t>(width)};
    f.designsize = static_cast<uint32_t>(designsize);
    f.checksum = 0;
    return f;
}

} // namespace testlib
