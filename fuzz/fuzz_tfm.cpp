// The input is a TFM file, read with fontkit's readtfm (the metrics of every
// virtual and Type 1 font dvidot-mkfonts makes). A refusal has a message; a
// font read has a design size of 1 pt or more, one width and one flag for
// each code bc..ec within 0..255, no width for a code that does not exist,
// and widths from -16 up to 16 design sizes. The file's words end at lf: the input
// cut there must read the same, and so must a second reading.
#include <cstdint>
#include <string>
#include <vector>

#include "fail.h"
#include "fontkit/tfm.h"

namespace {

using fuzzharness::fail;

bool same(const fontkit::tfm &a, const fontkit::tfm &b) {
    return a.checksum == b.checksum && a.designsize == b.designsize && a.bc == b.bc &&
           a.ec == b.ec && a.widths == b.widths && a.present == b.present;
}

void check(const fontkit::tfm &t) {
    if (t.designsize < (1 << 20))
        fail("a design size below 1 pt", std::to_string(t.designsize));
    if (t.bc < 0 || t.ec > 255 || t.bc > t.ec + 1)
        fail("codes out of range", std::to_string(t.bc) + ".." + std::to_string(t.ec));
    const size_t n = static_cast<size_t>(t.ec - t.bc + 1);
    if (t.widths.size() != n || t.present.size() != n)
        fail("not one width and one flag for each code");
    for (int c = t.bc; c <= t.ec; ++c) {
        const int32_t w = t.widths[static_cast<size_t>(c - t.bc)];
        if (!t.exists(c) && w != 0)
            fail("a width for a code that does not exist", std::to_string(c));
        // A fix_word's first byte is 0 or 255, as TeX checks: -16 <= w < 16.
        if (w >= (16 << 20) || w < -(16 << 20))
            fail("a width of 16 design sizes or more", std::to_string(c));
        if (t.width(c) != (t.exists(c) ? w : 0))
            fail("width() disagrees with the table", std::to_string(c));
    }
    if (t.exists(t.bc - 1) || t.exists(t.ec + 1))
        fail("a code outside bc..ec exists");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    fontkit::tfm t;
    std::string err;
    if (!fontkit::readtfm(bytes, t, err)) {
        if (err.empty())
            fail("a refusal without a message");
        return 0;
    }
    check(t);
    const size_t lf = static_cast<size_t>(bytes[0]) << 8 | bytes[1];
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(4 * lf));
    fontkit::tfm again;
    if (!fontkit::readtfm(cut, again, err) || !same(t, again))
        fail("the file cut at its length lf reads differently", err);
    if (!fontkit::readtfm(bytes, again, err) || !same(t, again))
        fail("a second reading differs", err);
    return 0;
}
