#include "tfm.h"

namespace fontkit {

namespace {

uint32_t word(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

unsigned half(const std::vector<uint8_t> &b, size_t at) { return b[at] << 8 | b[at + 1]; }

} // namespace

bool readtfm(const std::vector<uint8_t> &b, tfm &out, std::string &err) {
    out = tfm{};
    if (b.size() < 24) {
        err = "too short for a TFM file";
        return false;
    }
    const unsigned lf = half(b, 0), lh = half(b, 2), bc = half(b, 4), ec = half(b, 6);
    const unsigned nw = half(b, 8), nh = half(b, 10), nd = half(b, 12), ni = half(b, 14);
    const unsigned nl = half(b, 16), nk = half(b, 18), ne = half(b, 20), np = half(b, 22);
    // The sizes must add up as the format defines them, and the file must
    // hold all lf words. As TeX requires, each dimension table has at least
    // its zero entry. bc = ec + 1 (bc = 256, ec = 255 among them) is a font
    // of no characters.
    if (lf * 4 > b.size() || lh < 2 || ec > 255 || bc > ec + 1 || nw == 0 || nh == 0 || nd == 0 ||
        ni == 0 || lf != 6 + lh + (ec - bc + 1) + nw + nh + nd + ni + nl + nk + ne + np) {
        err = "not a TFM file (its table sizes do not add up)";
        return false;
    }
    out.checksum = word(b, 24);
    out.designsize = static_cast<int32_t>(word(b, 28));
    if (out.designsize < (1 << 20)) {
        err = "design size below 1pt";
        return false;
    }
    out.bc = static_cast<int>(bc);
    out.ec = static_cast<int>(ec);
    const size_t charinfo = 24 + 4 * static_cast<size_t>(lh);
    const size_t widthbase = charinfo + 4 * static_cast<size_t>(ec - bc + 1);
    if (word(b, widthbase) != 0) {
        err = "width[0] is not zero";
        return false;
    }
    for (unsigned c = bc; c <= ec; ++c) {
        const size_t ci = charinfo + 4 * (c - bc);
        const unsigned wi = b[ci];
        if (wi >= nw) {
            err = "width index of code " + std::to_string(c) + " past the width table";
            return false;
        }
        // The other indices of an existing character must point into their
        // tables too, or TeX refuses the font.
        if (wi != 0 &&
            ((b[ci + 1] >> 4) >= nh || (b[ci + 1] & 15) >= nd || (b[ci + 2] >> 2) >= ni)) {
            err = "height, depth or italic index of code " + std::to_string(c) + " past its table";
            return false;
        }
        const uint32_t w = wi ? word(b, widthbase + 4 * wi) : 0;
        // A fix_word dimension is below 16 in absolute value: its first byte
        // is 0 or 255, as TeX checks when it scales the widths.
        if (w >> 24 != 0 && w >> 24 != 255) {
            err = "width of code " + std::to_string(c) + " is 16 design sizes or more";
            return false;
        }
        out.present.push_back(wi != 0);
        out.widths.push_back(static_cast<int32_t>(w));
    }
    return true;
}

} // namespace fontkit
