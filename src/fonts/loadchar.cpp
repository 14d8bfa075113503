// Character rasters are decoded on first use and kept for the rest of the
// DVI file.
#include <cstring>
#include <new>

#include "driver/diag.h"
#include "fonts/fonts.h"
#include "fonts/openfont.h"

namespace {
// The shape of the raster being loaded. A damaged GF file can announce
// another box while the raster is decoded; rows are always stored in the
// shape the raster was allocated with.
int16_t loadrows = 0;
int loadwords = 0;
} // namespace

void putrow(int c, int r) {
    char_entry &ce = fontst.curfont->chars[c];
    if (!ce.raster || r < 0 || r >= loadrows)
        return;
    std::memcpy(ce.raster + static_cast<size_t>(r) * static_cast<size_t>(loadwords), rowbuf,
                sizeof(uint32_t) * static_cast<size_t>(loadwords));
}

void loadchar(int c) {
    font_entry *f = fontst.curfont;
    char_entry &ce = f->chars[c];
    if (ce.wp <= 0 || ce.hp <= 0)
        return;
    int words = (ce.wp + 31) / 32;
    uint32_t n = static_cast<uint32_t>(words) * static_cast<uint32_t>(ce.hp);
    if (words > ROWBUFWORDS || n > MAXRASTERWORDS) {
        warnmsg(fmtmsg("loadchar():  Character %d of font [%s] is too large (%d x %d pixels)--left "
                       "blank",
                       c, f->name.c_str(), ce.wp, ce.hp));
        // A zero size character is never loaded again; it keeps its width.
        ce.wp = ce.hp = 0;
        return;
    }
    if (n <= MAXRASTERTOTAL - fontst.rasterused)
        ce.raster = new (std::nothrow) uint32_t[n]();
    if (!ce.raster)
        fatalmsg(fmtmsg("loadchar():  Could not allocate %ld words of raster space--used %ld words "
                        "so far",
                        static_cast<long>(n), static_cast<long>(fontst.rasterused)));
    ce.paintcount = 0;
    fontst.rasterused += n;
    if (fontst.curfont != fontst.filefont)
        openfont(f->name);
    if (!fontst.fontstream)
        return;
    const char_entry box = ce;
    loadrows = ce.hp;
    loadwords = words;
    f->charproc(c, putrow);
    // The painter reads the raster in the shape it was allocated with.
    ce.wp = box.wp;
    ce.hp = box.hp;
    loadrows = 0;
    loadwords = 0;
}
