#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/diag.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "fonts/magtable.h"
#include "formats/dviopcodes.h"

dvi_state dvi;
dvi_scale dviscale;

// Seeks to the postamble: null, or why it cannot be found.
static const char *seekpost() {
    bytestream &s = dvi.dvistream;
    long len = s.size();
    // Walk back over the 223 fill bytes to the format identifier.
    long pos = s.backover(len - 5, DVI_FILL);
    if (pos < 0)
        return "findpost():  Bad end of DVI file";
    s.seek(pos, SEEK_SET);
    if (s.getbyte() != DVI_ID)
        return "findpost():  Bad end of DVI file";
    s.seek(pos - 4, SEEK_SET);
    uint32_t q = rdunsigned(s, 4);
    if (q > static_cast<uint32_t>(len) || s.seek(static_cast<long>(q), SEEK_SET) != 0)
        return "readpost():  POST missing at head of postamble";
    return nullptr;
}

void findpost() {
    if (const char *why = seekpost())
        fatalmsg(why);
}

bool dvilooksright() {
    bytestream &s = dvi.dvistream;
    s.seek(0, SEEK_SET);
    bool ok = rdunsigned(s, 1) == PRE && static_cast<int8_t>(rdunsigned(s, 1) & 0xFF) == DVI_ID;
    ok = ok && !seekpost() && rdunsigned(s, 1) == POST;
    s.seek(0, SEEK_SET);
    return ok;
}

void readpost() {
    bytestream &s = dvi.dvistream;
    findpost();
    if (rdunsigned(s, 1) != POST)
        fatalmsg("readpost():  POST missing at head of postamble");
    int32_t p = rdsigned(s, 4);
    dvi.num = rdunsigned(s, 4);
    dvi.den = static_cast<int32_t>(rdunsigned(s, 4));
    dviscale.dvimag = rdunsigned(s, 4);
    double m = nearmag(dviscale.dvimag);
    // The order of the operations is part of the output: every pixel
    // position is rounded from this product.
    dviscale.conv = ((static_cast<double>(dvi.num) / static_cast<double>(dvi.den)) *
                     (static_cast<double>(static_cast<uint32_t>(settings.usermag)) / 868.0)) *
                    m * 0.0006834645669291339;
    rdunsigned(s, 4); // l: tallest page
    rdunsigned(s, 4); // u: widest page
    uint32_t depth = rdunsigned(s, 2);
    if (depth >= DVISTACKMAX)
        fatalmsg("readpost():  Stack size is too small");
    uint32_t t = rdunsigned(s, 2);
    if (!settings.silent) {
        conline(fmtmsg("[%d pages]", static_cast<int>(t)));
        conline(
            fmtmsg("[%d magnification]", static_cast<int>(static_cast<int16_t>(settings.usermag))));
    }
    if (settings.postfonts)
        getfntdf();
    getpgtab(p);
}

void getfntdf() {
    bytestream &s = dvi.dvistream;
    int b = static_cast<int>(rdunsigned(s, 1));
    while (b >= FNT_DEF1 && b <= FNT_DEF4) {
        int32_t k = static_cast<int32_t>(rdunsigned(s, b - FNT_DEF1 + 1));
        readfont(s, k);
        b = static_cast<int>(rdunsigned(s, 1));
    }
    if (b != POST_POST)
        fatalmsg("getfntdf():  POST_POST missing after fontdefs");
}

void getpgtab(int32_t p) {
    bytestream &s = dvi.dvistream;
    int32_t cur = p;
    // The chain runs from the last page to the first: the table is filled
    // from its end and turned round at the end.
    std::vector<int32_t> &t = dvi.pagetable;
    t.clear();
    // Every back pointer leads to an earlier page, so a damaged chain that
    // loops is refused rather than read as the same page over and over.
    int32_t limit = INT32_MAX;
    do {
        t.push_back(cur);
        if (cur < 0 || cur >= limit || s.seek(cur, SEEK_SET) != 0 || rdunsigned(s, 1) != BOP)
            fatalmsg("getpgtab():  Invalid BOP (beginning-of-page) back chain");
        for (int i = 0; i < 10; ++i)
            rdunsigned(s, 4);
        limit = cur;
        cur = rdsigned(s, 4);
    } while (cur != -1 && static_cast<int32_t>(t.size()) < MAXPAGE);
    std::reverse(t.begin(), t.end());
    dvi.npages = static_cast<int32_t>(t.size());
    // A full table holds the pages nearest the end of the file.
    if (dvi.npages == MAXPAGE)
        warnmsg("getpgtab():  Page table full...rebuild driver with larger MAXPAGE");
}

void skipfntdef(int32_t) {
    bytestream &s = dvi.dvistream;
    rdunsigned(s, 4);
    rdunsigned(s, 4);
    rdunsigned(s, 4);
    int a = static_cast<int>(rdunsigned(s, 1) & 0xFF);
    int l = static_cast<int>(rdunsigned(s, 1) & 0xFF);
    s.seek(a + l, SEEK_CUR);
}
