/*
 * Builds a PK font file in one byte sink: the constructor writes the preamble, later calls append
 * in the order they are made, and finish() closes the file. A character's raster is either packed
 * by fontkit from its bitmap or supplied ready-made. Both ways meet before the header is written,
 * because the packet's form and length depend on the raster's size.
 */
#include "testlib/pkwriter.h"

#include "fontkit/glyph.h"
#include "fontkit/pkwrite.h"

#include <stdexcept>

namespace testlib {

// The PK files fontkit writes carry the same value.
uint32_t pppfromdpi(double dpi) { return static_cast<uint32_t>(fontkit::pixelsperpoint(dpi)); }

pkcharacter pkchar(uint32_t code, const std::vector<std::string> &art, int32_t hoff, int32_t voff,
                   int32_t tfm, int32_t dm) {
    pkcharacter c;
    c.code = code;
    c.bitmap = fromart(art);
    c.hoff = hoff;
    c.voff = voff;
    c.tfm = tfm;
    // Shifting as unsigned keeps the bits of a negative dm: -1 becomes 0xFFFF0000, which is -65536
    // or minus one pixel.
    c.dx = static_cast<int32_t>(static_cast<uint32_t>(dm) << 16);
    return c;
}

std::vector<uint8_t> pkpackednumber(uint32_t n, int dyn_f) {
    return fontkit::pkpackednumber(n, dyn_f);
}

pkcharacter pknybbleschar(uint32_t code, int w, int h, int dyn_f, bool black_first,
                          std::vector<uint8_t> nybbles, int32_t tfm) {
    pkcharacter c;
    c.code = code;
    // The blank bitmap only supplies width and height for the header; the raster comes from the
    // nybbles, and the two are not compared.
    c.bitmap = bitmap::blank(w, h);
    c.dyn_f = dyn_f;
    c.black_first = black_first;
    c.nybbles = std::move(nybbles);
    c.tfm = tfm;
    c.dx = (w + 2) << 16;
    // With the top row at h - 1, the bottom row lies at height 0, on the baseline.
    c.voff = h - 1;
    return c;
}

// Packs two nybbles to a byte, high one first, and fills an odd count with a zero: 13, 9, 14
// become 0xd9, 0xe0.
bytevector pknybblestobytes(const std::vector<uint8_t> &nybbles) {
    bytevector out;
    for (size_t i = 0; i < nybbles.size(); i += 2) {
        const uint8_t hi = nybbles[i] & 15;
        const uint8_t lo = i + 1 < nybbles.size() ? nybbles[i + 1] & 15 : 0;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

// The packer is fontkit's, the one dvidot-mkfonts writes its fonts with, so the fixtures and
// the real fonts are packed alike.
pkraster pkpack(const bitmap &b, int dyn_f) {
    fontkit::glyph g;
    g.width = b.width;
    g.height = b.height;
    g.pixels = b.pixels;
    fontkit::pkraster p = fontkit::pkpack(g, dyn_f);
    pkraster r;
    r.dyn_f = p.dyn_f;
    r.black_first = p.black_first;
    r.bytes = std::move(p.bytes);
    return r;
}

pkwriter::pkwriter(const pkpre &pre) {
    out_.u8(PK_PRE);
    out_.u8(pre.id);
    // The length field is a single byte, so a longer comment is cut to 255 characters.
    const std::string comment = pre.comment.substr(0, 255);
    out_.u8(static_cast<uint32_t>(comment.size()));
    out_.str(comment);
    out_.be(4, pre.designsize);
    out_.be(4, pre.checksum);
    out_.be(4, pre.hppp);
    out_.be(4, pre.vppp);
}

size_t pkwriter::character(const pkcharacter &c) {
    pkraster r;
    if (c.nybbles || c.raster) {
        // The flag byte holds dyn_f in its upper four bits, and 15 there would read as a command
        // code (240 to 255) instead of a character. 14 marks a plain bitmap.
        if (c.dyn_f < 0 || c.dyn_f > 14)
            throw std::invalid_argument("PkChar: a hand-written raster needs dyn_f 0..14");
        r.dyn_f = c.dyn_f;
        r.black_first = c.black_first;
        // When both are given, the raw bytes win over the nybbles.
        r.bytes = c.raster ? *c.raster : pknybblestobytes(*c.nybbles);
    } else {
        r = pkpack(c.bitmap, c.dyn_f);
    }
    // An explicit width or height changes only what the header says, and with it the automatic
    // choice of form. The raster is already made from the bitmap's own size.
    const uint32_t w = c.width.value_or(static_cast<uint32_t>(c.bitmap.width));
    const uint32_t h = c.height.value_or(static_cast<uint32_t>(c.bitmap.height));
    const uint32_t rl = static_cast<uint32_t>(r.bytes.size());

    fontkit::pkform form = fontkit::pkform::longform;
    switch (c.form) {
    case pkform::automatic:
        form = fontkit::pkchooseform(c.code, c.tfm, c.dx, c.dy, w, h, c.hoff, c.voff, rl);
        break;
    case pkform::shortform:
        form = fontkit::pkform::shortform;
        break;
    case pkform::extendedshort:
        form = fontkit::pkform::extendedshort;
        break;
    case pkform::longform:
        break;
    }
    // Taken before the header goes out, so the returned offset is that of the flag byte.
    const size_t start = out_.size();
    // A given packetlength replaces only the number in the header; the raster bytes that follow
    // are written in full either way.
    fontkit::writepkheader(out_.bytes(), form,
                           {r.dyn_f, r.black_first,
                            c.packetlength.value_or(fontkit::pkpacketlength(form, rl)), c.code,
                            c.tfm, c.dx, c.dy, w, h, c.hoff, c.voff});
    out_.raw(r.bytes);
    return start;
}

// A length of up to 255 fits the one-byte form; from 256 on the four-byte form is used.
void pkwriter::special(std::string_view s) { special(s.size() < 256 ? 1 : 4, s); }

void pkwriter::special(int n, std::string_view s) {
    if (n < 1 || n > 4)
        throw std::invalid_argument("PkWriter::special: width must be 1..4");
    // The four opcodes are consecutive, so n picks both the command and the size of its length
    // field.
    out_.u8(PK_XXX1 + n - 1);
    out_.be(n, static_cast<uint32_t>(s.size()));
    out_.str(s);
}

void pkwriter::yyy(uint32_t v) {
    out_.u8(PK_YYY);
    out_.be(4, v);
}

void pkwriter::noop() { out_.u8(PK_NO_OP); }

void pkwriter::raw(const bytevector &b) { out_.raw(b); }

// Padding follows the post byte: 10 bytes become 11 with post and 12 with one no_op. Each call
// appends another post, so call it once, after the last character.
bytevector pkwriter::finish(bool pad) {
    out_.u8(PK_POST);
    while (pad && out_.size() % 4)
        out_.u8(PK_NO_OP);
    return out_.bytes();
}

// 29 rows of 20 columns; the rows must stay equally long, or fromart throws.
const std::vector<std::string> pktypexi = {
    "####################", "####################", "####################", "####################",
    "##................##", "##................##", "##................##", "....................",
    "....................", "..##............##..", "..##............##..", "..##............##..",
    "..################..", "..################..", "..################..", "..################..",
    "..##............##..", "..##............##..", "..##............##..", "....................",
    "....................", "....................", "##................##", "##................##",
    "##................##", "####################", "####################", "####################",
    "####################",
};
const bytevector pktypexibytes = {0xd9, 0xe2, 0x97, 0x2b, 0x1e, 0x22, 0x93, 0x24, 0xe3,
                                  0x97, 0x4e, 0x22, 0x93, 0x2c, 0x5e, 0x22, 0x97, 0xd9};

} // namespace testlib
