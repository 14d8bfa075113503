#include "tfm.h"
#include "bereader.h"

namespace fontkit {

bool readtfm(const std::vector<uint8_t> &b, tfm &out, std::string &err) {
    out = tfm{};
    bereader in(b);
    unsigned sizes[12];
    for (unsigned &n : sizes)
        n = in.unsignedn(2);
    if (in.bad()) {
        err = "too short for a TFM file";
        return false;
    }
    const unsigned lf = sizes[0], lh = sizes[1], bc = sizes[2], ec = sizes[3];
    const unsigned nw = sizes[4], nh = sizes[5], nd = sizes[6], ni = sizes[7];
    const unsigned nl = sizes[8], nk = sizes[9], ne = sizes[10], np = sizes[11];
    // The sizes must add up as the format defines them, and the file must
    // hold all lf words. As TeX requires, each dimension table has at least
    // its zero entry. bc = ec + 1 (bc = 256, ec = 255 among them) is a font
    // of no characters.
    if (lf * 4 > b.size() || lh < 2 || ec > 255 || bc > ec + 1 || nw == 0 || nh == 0 || nd == 0 ||
        ni == 0 || lf != 6 + lh + (ec - bc + 1) + nw + nh + nd + ni + nl + nk + ne + np) {
        err = "not a TFM file (its table sizes do not add up)";
        return false;
    }
    // From here on every word read lies within the lf words the file holds.
    out.checksum = in.unsignedn(4);
    out.designsize = in.signedn(4);
    if (out.designsize < (1 << 20)) {
        err = "design size below 1pt";
        return false;
    }
    out.bc = static_cast<int>(bc);
    out.ec = static_cast<int>(ec);
    const size_t charinfo = 24 + 4 * static_cast<size_t>(lh);
    const size_t widthbase = charinfo + 4 * static_cast<size_t>(ec - bc + 1);
    const auto word = [&in](size_t at) {
        in.seek(at);
        return in.unsignedn(4);
    };
    if (word(widthbase) != 0) {
        err = "width[0] is not zero";
        return false;
    }
    for (unsigned c = bc; c <= ec; ++c) {
        in.seek(charinfo + 4 * (c - bc));
        const unsigned wi = in.unsignedn(1), hd = in.unsignedn(1), ic = in.unsignedn(1);
        if (wi >= nw) {
            err = "width index of code " + std::to_string(c) + " past the width table";
            return false;
        }
        // The other indices of an existing character must point into their
        // tables too, or TeX refuses the font.
        if (wi != 0 && ((hd >> 4) >= nh || (hd & 15) >= nd || (ic >> 2) >= ni)) {
            err = "height, depth or italic index of code " + std::to_string(c) + " past its table";
            return false;
        }
        const uint32_t w = wi ? word(widthbase + 4 * wi) : 0;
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
