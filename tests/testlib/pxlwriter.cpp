/*
 * Collects glyph rasters in one growing byte buffer while a 128-entry table in memory records each
 * glyph's size, offsets, width and raster pointer. The table can only be written after the last
 * raster, so finish comes last and is called once; it appends to the same buffer. Codes that were
 * never given keep zeroed entries.
 */
#include "testlib/pxlwriter.h"

#include <stdexcept>

namespace testlib {

pxlcharacter pxlglyph(uint32_t code, const std::vector<std::string> &art, int16_t xoff,
                      int16_t yoff, int32_t tfm) {
    const bitmap b = fromart(art);
    if (b.width > 0xffff || b.height > 0xffff)
        throw std::invalid_argument("pxl_glyph: glyph too large");
    pxlcharacter g;
    g.code = code;
    g.w = static_cast<uint16_t>(b.width);
    g.h = static_cast<uint16_t>(b.height);
    g.xoff = xoff;
    g.yoff = yoff;
    g.tfm = tfm;
    g.rows = towords(b);
    return g;
}

pxlwriter::pxlwriter(uint32_t id) { out_.be(4, id); }

void pxlwriter::character(const pxlcharacter &g) {
    if (g.code >= static_cast<uint32_t>(pxl::entries))
        throw std::invalid_argument("PxlWriter: code must be 0..127");
    if (out_.size() % 4)
        throw std::logic_error("PxlWriter: raster would not start on a word");
    // Checked before the entry is touched, so a refused glyph changes nothing. A glyph 33 wide and
    // 2 high needs 2 * ((33 + 31) / 32) = 4 words.
    if (g.rows.size() != static_cast<size_t>(g.h) * ((g.w + 31u) / 32u))
        throw std::invalid_argument("PxlWriter: rows must hold h * ((w + 31) / 32) words");
    entry &e = dir_[g.code];
    e.w = g.w;
    e.h = g.h;
    e.xoff = g.xoff;
    e.yoff = g.yoff;
    e.tfm = g.tfm;
    // With only the 4-byte id written, the first raster gets pointer 1.
    e.ptr = g.rasterpointer.value_or(g.rows.empty() ? 0 : static_cast<uint32_t>(out_.size() / 4));
    for (uint32_t word : g.rows)
        out_.be(4, word);
}

void pxlwriter::raw(const bytevector &b) { out_.raw(b); }

bytevector pxlwriter::finish(const pxltrailer &t) {
    while (out_.size() % 4)
        out_.u8(0);
    const uint32_t dir = static_cast<uint32_t>(out_.size() / 4);
    for (const entry &e : dir_) {
        out_.be(2, e.w);
        out_.be(2, e.h);
        out_.sbe(2, e.xoff);
        out_.sbe(2, e.yoff);
        out_.be(4, e.ptr);
        out_.sbe(4, e.tfm);
    }
    out_.be(4, t.checksum);
    out_.be(4, t.magnification);
    out_.be(4, t.designsize);
    out_.be(4, t.dirpointer.value_or(dir));
    out_.be(4, t.id);
    return out_.bytes();
}

} // namespace testlib
