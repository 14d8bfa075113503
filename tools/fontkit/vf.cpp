// The VF reader: preamble, font definitions, character packets, postamble,
// in the order vftovp takes them. Every length read from the file is checked
// against the bytes that are left before anything is taken from them.
#include "vf.h"
#include "bereader.h"

#include "formats/dviopcodes.h"

#include <unordered_set>

namespace fontkit {

namespace {

// A VF file shares its pre, post and font definitions with DVI files; a
// byte of 242 or less opens a character packet.
constexpr int vf_pre = PRE, vf_id = 202, vf_post = POST;
constexpr int long_char = 242;

// Bounds far above any real VF (TeX Live's largest has 4 local fonts and 256
// characters) that keep a hostile file from making the flattener's tables
// and loops large.
constexpr size_t max_fonts = 1024;
constexpr size_t max_chars = 8192;

std::string at(size_t pos) { return " at byte " + std::to_string(pos); }

// TeX takes a font at a size of more than 0 and less than 2048 pt; the same
// bound on s (relative to the virtual font's size) and d keeps the scaled
// widths within what TeX's scaling computes exactly.
bool goodsize(int32_t s) { return s > 0 && s < (1 << 27); }

bool fontdef(bereader &in, int op, vffile &out, std::string &err) {
    const size_t start = in.pos();
    const int k = op - FNT_DEF1 + 1;
    if (!in.has(1 + static_cast<size_t>(k) + 12 + 2)) {
        err = "font definition" + at(start) + " cut short";
        return false;
    }
    in.unsignedn(1);
    vffontdef d;
    d.number = k == 4 ? in.signedn(4) : static_cast<int32_t>(in.unsignedn(k));
    d.checksum = in.unsignedn(4);
    d.scale = in.signedn(4);
    d.design = in.signedn(4);
    const size_t a = in.unsignedn(1), l = in.unsignedn(1);
    if (!in.has(a + l)) {
        err = "font definition" + at(start) + " cut short in its name";
        return false;
    }
    d.area = in.text(a);
    d.name = in.text(l);
    const std::string which = "local font " + std::to_string(d.number);
    if (d.name.empty()) {
        err = which + at(start) + " has no name";
        return false;
    }
    if (!goodsize(d.scale)) {
        err = which + " (" + d.name + ") has scale " + std::to_string(d.scale) +
              ", not between 0 and 128 times the virtual font's size";
        return false;
    }
    // A design size of 0 leaves it to the base font (see flattenvf).
    if (d.design != 0 && !goodsize(d.design)) {
        err = which + " (" + d.name + ") has design size " + std::to_string(d.design) +
              ", not between 0 and 2048pt";
        return false;
    }
    for (const vffontdef &e : out.fonts) {
        if (e.number == d.number) {
            err = which + " defined twice" + at(start);
            return false;
        }
    }
    if (out.fonts.size() >= max_fonts) {
        err = "more than " + std::to_string(max_fonts) + " local fonts";
        return false;
    }
    out.fonts.push_back(std::move(d));
    return true;
}

} // namespace

bool readvf(const std::vector<uint8_t> &bytes, vffile &out, std::string &err) {
    out = vffile{};
    bereader in(bytes);
    if (!in.has(3) || in.unsignedn(1) != vf_pre || in.unsignedn(1) != vf_id) {
        err = "not a VF file (no preamble 247 202)";
        return false;
    }
    const size_t k = in.unsignedn(1);
    if (!in.has(k + 8)) {
        err = "preamble cut short";
        return false;
    }
    in.text(k); // the comment: nothing takes it
    out.checksum = in.unsignedn(4);
    out.designsize = in.signedn(4);
    if (!goodsize(out.designsize) || out.designsize < (1 << 20)) {
        err = "design size " + std::to_string(out.designsize) + " not between 1pt and 2048pt";
        return false;
    }

    std::unordered_set<uint32_t> codes;
    for (;;) {
        if (in.atend()) {
            err = "file ends without a postamble";
            return false;
        }
        const size_t start = in.pos();
        const int op = in.peek();
        if (op == vf_post)
            break;
        if (op >= FNT_DEF1 && op <= FNT_DEF4) {
            // vftovp reads definitions only before the first packet; one
            // after it would stand for a font no packet before it can see.
            if (!out.chars.empty()) {
                err = "font definition" + at(start) + " after the character packets";
                return false;
            }
            if (!fontdef(in, op, out, err))
                return false;
            continue;
        }
        if (op > long_char) {
            err = "opcode " + std::to_string(op) + at(start) +
                  " where a character packet or the postamble should be";
            return false;
        }
        in.unsignedn(1);
        vfchar c;
        size_t pl;
        if (op == long_char) {
            if (!in.has(12)) {
                err = "long_char" + at(start) + " cut short";
                return false;
            }
            const int32_t len = in.signedn(4);
            if (len < 0) {
                err = "long_char" + at(start) + " has a negative packet length";
                return false;
            }
            pl = static_cast<size_t>(len);
            c.code = in.unsignedn(4);
            c.tfm = in.signedn(4);
        } else {
            if (!in.has(4)) {
                err = "short_char" + at(start) + " cut short";
                return false;
            }
            pl = static_cast<size_t>(op);
            c.code = in.unsignedn(1);
            c.tfm = in.signedn(3);
        }
        const std::string which = "character " + std::to_string(c.code);
        if (!in.has(pl)) {
            err = which + at(start) + ": packet of " + std::to_string(pl) +
                  " bytes runs past the end of the file";
            return false;
        }
        c.dvi = in.bytes(pl);
        if (!codes.insert(c.code).second) {
            err = which + " defined twice (again" + at(start) + ")";
            return false;
        }
        if (out.chars.size() >= max_chars) {
            err = "more than " + std::to_string(max_chars) + " character packets";
            return false;
        }
        out.chars.push_back(std::move(c));
    }
    // The postamble is post bytes to the end (vftovp wants a multiple of 4
    // bytes in all, but only warns when there are not).
    while (!in.atend()) {
        const size_t p = in.pos();
        if (in.unsignedn(1) != vf_post) {
            err = "junk after the postamble" + at(p);
            return false;
        }
    }
    return true;
}

} // namespace fontkit
