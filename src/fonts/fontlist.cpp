#include <new>
#include <unordered_map>

#include "driver/diag.h"
#include "fonts/fonts.h"
#include "fonts/fontsearch.h"
#include "fonts/openfont.h"

font_state fontst;
uint32_t rowbuf[ROWBUFWORDS];

namespace {
// The record of each font number, the latest definition of it as in the
// list (which runs from the latest): a font change costs the same among
// 9000 fonts as among 30.
std::unordered_map<int32_t, font_entry *> fontindex;
} // namespace

void readfont(bytestream &s, int32_t k) {
    uint32_t c = rdunsigned(s, 4);
    int32_t sz = static_cast<int32_t>(rdunsigned(s, 4));
    int32_t d = static_cast<int32_t>(rdunsigned(s, 4));
    uint8_t a = static_cast<uint8_t>(rdunsigned(s, 1));
    uint8_t l = static_cast<uint8_t>(rdunsigned(s, 1));
    // Area and name are kept whole (up to 510 bytes), so that a long name
    // is never cut into the name of another font.
    std::string name;
    for (int i = 0; i < a + l; ++i)
        name += static_cast<char>(s.getbyte());
    // A definition costs some 10 KB of records for 18 bytes of file, so
    // their number is bounded, by TeX's own largest font count: no DVI file
    // that TeX wrote defines more.
    font_entry *f = fontst.nfonts < MAXFONTS ? new (std::nothrow) font_entry : nullptr;
    try {
        if (f)
            fontindex[k] = f;
    } catch (const std::bad_alloc &) {
        delete f;
        f = nullptr;
    }
    if (!f)
        fatalmsg("readfont():  No allocable memory space left for font_entry");
    ++fontst.nfonts;
    f->next = fontst.fonthead;
    fontst.fonthead = f;
    fontst.curfont = f;
    f->fontnum = k;
    f->checksum = c;
    f->scaledsize = sz;
    f->designsize = d;
    f->arealen = a;
    f->namelen = l;
    f->name = name.substr(0, name.find('\0')); // a NUL ends the name, as in C
    f->fontspace = static_cast<int32_t>(static_cast<uint32_t>(sz) / 6);
    reldfont(f);
}

font_entry *findfont(int32_t k) {
    const auto it = fontindex.find(k);
    return it == fontindex.end() ? nullptr : it->second;
}

void resetfonts() {
    fontindex.clear();
    resetsubs();
    fontst.fonthead = nullptr;
    fontst.curfont = nullptr;
    fontst.filefont = nullptr;
    fontst.fontstream = nullptr;
    fontst.rasterused = 0;
    fontst.nfonts = 0;
    fontst.nfontopen = 0;
}

void freefonts() {
    closefontfiles();
    for (font_entry *f = fontst.fonthead; f;) {
        font_entry *next = f->next;
        for (char_entry &ce : f->chars)
            delete[] ce.raster;
        delete f;
        f = next;
    }
    resetfonts();
}
