#include <cmath>
#include <cstdlib>
#include <string>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "formats/dviopcodes.h"
#include "graphics/graphics.h"
#include "platform/numeric.h"
#include "printer/printer.h"

interp_state regs;

namespace {

struct stack_entry {
    int32_t h;
    int16_t hh;
    int32_t v;
    int16_t vv;
    int32_t w, x, y, z;
};

stack_entry dvistack[DVISTACKMAX];
int16_t depth = 0;
char specialbuf[SPECIALMAX + 1];

// DVI positions wrap like the 32-bit registers of the format; the sum is
// formed unsigned so that a hostile file cannot make it undefined.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int16_t add16(int a, int b) { return static_cast<int16_t>(a + b); }

int64_t absdist(int32_t d) { return d < 0 ? -static_cast<int64_t>(d) : d; }

void special(const char *text) {
    warnmsg(fmtmsg("special():  TeX \\special{%s} not implemented in this driver", text));
}

// The rest of a special after its first bytes, read whole up to the bound
// of a drawn special.
void readmore(std::string &text, uint32_t k) {
    bytestream &s = dvi.dvistream;
    text.reserve(k);
    while (text.size() < k) {
        int b = s.getbyte();
        if (b < 0)
            break; // a damaged file ends inside the special
        text.push_back(static_cast<char>(b));
    }
}

std::string restofspecial(const char *first, uint32_t keep, uint32_t k) {
    std::string text(first, keep);
    readmore(text, k);
    return text;
}

void toolong(uint32_t k) {
    warnmsg(fmtmsg("prtpage():  \\special{} string of %lu characters longer than the limit of "
                   "%lu for a drawn special -- not drawn.",
                   static_cast<unsigned long>(k), static_cast<unsigned long>(DRAWSPECIALMAX)));
}

void dospecial(uint32_t k, bool scanonly = false) {
    bytestream &s = dvi.dvistream;
    uint32_t keep = k > SPECIALMAX ? SPECIALMAX : k;
    for (uint32_t i = 0; i < keep; ++i)
        specialbuf[i] = static_cast<char>(s.getbyte());
    specialbuf[keep] = 0;
    // dvips's own specials are drawn (or known to draw nothing) when
    // Ghostscript is there; every other one is reported as it always was.
    if (takesspecial(std::string_view(specialbuf, keep))) {
        if (k > DRAWSPECIALMAX) {
            if (!scanonly)
                toolong(k);
            s.seek(static_cast<long>(k - keep), SEEK_CUR);
        } else if (k > keep && wantswhole(std::string_view(specialbuf, keep))) {
            notespecial(restofspecial(specialbuf, keep, k), true);
        } else {
            if (k > keep)
                s.seek(static_cast<long>(k - keep), SEEK_CUR);
            notespecial(std::string_view(specialbuf, keep), k == keep);
        }
        return;
    }
    if (scanonly) {
        s.seek(static_cast<long>(k - keep), SEEK_CUR);
        return;
    }
    if (k > SPECIALMAX)
        warnmsg(fmtmsg("prtpage():  \\special{} string of %lu characters longer than DVI driver "
                       "limit of %d -- truncated.",
                       static_cast<unsigned long>(k), SPECIALMAX));
    // Skip the rest by seeking, so that a huge length in a damaged file
    // costs nothing; reading then goes on at (or past) the end of the file.
    if (k > keep)
        s.seek(static_cast<long>(k - keep), SEEK_CUR);
    special(specialbuf);
}

// The recording pass's rule: painted by Ghostscript, with the moves of
// drawrule.
void rulecmd(int32_t a, int32_t b, bool move) {
    if (a > 0 && b > 0)
        recordrule(regs.hh, regs.vv, rulepixels(b), rulepixels(a));
    if (move) {
        regs.h = add32(regs.h, b);
        regs.hh = smallmove(regs.hh, rulepixels(b), regs.h, dvi.xoffpx);
    }
}

// The recording pass: the special's code goes into the page program.
void recordxxx(uint32_t k) {
    bytestream &s = dvi.dvistream;
    if (k > DRAWSPECIALMAX) {
        s.seek(static_cast<long>(k), SEEK_CUR);
        return;
    }
    std::string text;
    readmore(text, k);
    recordspecial(text, regs.hh, regs.vv);
}

void fontdef(int32_t k) {
    if (settings.postfonts) {
        skipfntdef(k);
        return;
    }
    // A definition in a page never changes the current font.
    font_entry *before = fontst.curfont;
    readfont(dvi.dvistream, k);
    fontst.curfont = before;
}

} // namespace

int16_t pixround(double q) { return trunc16(q + 0.5); }

// Small movements accumulate in pixels; this keeps the accumulated position
// within DRIFTMAX pixels of the exactly rounded DVI position.
int16_t fixdrift(int16_t kk, int32_t p) {
    int k = pixround(p * dviscale.conv);
    if (k - kk > DRIFTMAX)
        return static_cast<int16_t>(k - DRIFTMAX);
    if (kk - k > DRIFTMAX)
        return static_cast<int16_t>(k + DRIFTMAX);
    return kk;
}

// The one drift step of every small movement (a small move, a rule's or a
// character's advance): the pixel position kk moves by px, then fixdrift
// holds it, taken from the page origin, within DRIFTMAX of the rounded true
// position p.
int16_t smallmove(int16_t kk, int px, int32_t p, int16_t origin) {
    const int16_t moved = add16(kk, px);
    return add16(fixdrift(static_cast<int16_t>(moved - origin), p), origin);
}

// Rules round up, so that every positive length shows at least one pixel.
int16_t rulepixels(int32_t q) {
    double exact = q * dviscale.conv;
    int16_t t = trunc16(exact);
    return t < exact ? static_cast<int16_t>(t + 1) : t;
}

void stepright(int32_t d) {
    regs.h = add32(regs.h, d);
    font_entry *f = fontst.curfont;
    if (f && absdist(d) < f->fontspace) {
        regs.hh = smallmove(regs.hh, pixround(d * dviscale.conv), regs.h, dvi.xoffpx);
    } else {
        regs.hh = add16(pixround(regs.h * dviscale.conv), dvi.xoffpx);
    }
}

void stepdown(int32_t d) {
    regs.v = add32(regs.v, d);
    font_entry *f = fontst.curfont;
    // Vertical moves count as small below five word spaces; the product is
    // a 32-bit value.
    int32_t limit = f ? static_cast<int32_t>(5u * static_cast<uint32_t>(f->fontspace)) : 0;
    if (f && absdist(d) < limit) {
        regs.vv = smallmove(regs.vv, pixround(d * dviscale.conv), regs.v, dvi.yoffpx);
    } else {
        regs.vv = add16(pixround(regs.v * dviscale.conv), dvi.yoffpx);
    }
}

void drawrule(int32_t a, int32_t b, bool move) {
    if (a > 0 && b > 0) {
        int16_t hp = rulepixels(a);
        int16_t wp = rulepixels(b);
        paintrect(regs.hh, static_cast<int16_t>(2016 - regs.vv), wp, hp);
    }
    if (move) {
        // A rule's advance is a small movement whatever its size.
        regs.h = add32(regs.h, b);
        regs.hh = smallmove(regs.hh, rulepixels(b), regs.h, dvi.xoffpx);
    }
}

void setfntnm(int32_t k) {
    if (font_entry *f = findfont(k)) {
        fontst.curfont = f;
        return;
    }
    fatalmsg(fmtmsg("setfntnm():  font %ld undefined", static_cast<long>(k)));
}

namespace {

// One pass over a page. The first pass (Rec false) is the design's: it
// paints and, at eop, prints. The recording pass (Rec true) runs the same
// moves and puts each glyph, rule and special into the page program
// instead of the bitmap; it reports nothing, since the first pass has.
template <bool Rec> void interpret(int32_t pos) {
    bytestream &s = dvi.dvistream;
    bool bopseen = false;
    s.seek(pos, SEEK_SET);
    for (;;) {
        int op = static_cast<int>(rdunsigned(s, 1) & 0xFF);
        if (op < SET1) {
            if constexpr (Rec)
                recordchar(op, true);
            else
                setchar(op, true);
            continue;
        }
        switch (op) {
        case SET1 ... SET4:
            if constexpr (Rec)
                recordchar(static_cast<int>(rdunsigned(s, op - SET1 + 1) & 0xFF), true);
            else
                setchar(static_cast<int>(rdunsigned(s, op - SET1 + 1) & 0xFF), true);
            break;
        case SET_RULE: {
            int32_t a = rdsigned(s, 4);
            int32_t b = rdsigned(s, 4);
            if constexpr (Rec)
                rulecmd(a, b, true);
            else
                drawrule(a, b, true);
            break;
        }
        case PUT1 ... PUT4:
            if constexpr (Rec)
                recordchar(static_cast<int>(rdunsigned(s, op - PUT1 + 1) & 0xFF), false);
            else
                setchar(static_cast<int>(rdunsigned(s, op - PUT1 + 1) & 0xFF), false);
            break;
        case PUT_RULE: {
            int32_t a = rdsigned(s, 4);
            int32_t b = rdsigned(s, 4);
            if constexpr (Rec)
                rulecmd(a, b, false);
            else
                drawrule(a, b, false);
            break;
        }
        case NOP:
            break;
        case BOP:
            // A second bop means the page had no eop: it is not printed.
            if (bopseen) {
                if constexpr (!Rec)
                    pageend();
                return;
            }
            bopseen = true;
            if constexpr (Rec) {
                s.seek(44, SEEK_CUR);
                recordbegin();
            } else {
                for (int i = 0; i < 10; ++i)
                    counters[i] = rdsigned(s, 4);
                wipebmap();
                if (!settings.silent)
                    conwrite((std::string("{") + pagecounters() + "}").c_str());
                rdsigned(s, 4);
            }
            regs = interp_state{0, 0, 0, 0, 0, 0, dvi.xoffpx, dvi.yoffpx};
            depth = 0;
            fontst.curfont = nullptr;
            break;
        case EOP:
            if constexpr (!Rec) {
                // A page on which dvips's specials draw is drawn again,
                // through PostScript; every other page is printed as it is.
                if (pageend()) {
                    interpret<true>(pos);
                    drawpage();
                }
                prtbmap();
            }
            return;
        case PUSH:
            if (depth >= DVISTACKMAX)
                fatalmsg("prtpage():  stack overflow");
            dvistack[depth++] = {regs.h, regs.hh, regs.v, regs.vv, regs.w, regs.x, regs.y, regs.z};
            break;
        case POP: {
            if (--depth < 0)
                fatalmsg("prtpage():  stack underflow");
            const stack_entry &e = dvistack[depth];
            regs = interp_state{e.h, e.v, e.w, e.x, e.y, e.z, e.hh, e.vv};
            break;
        }
        case RIGHT1 ... RIGHT4:
            stepright(rdsigned(s, op - RIGHT1 + 1));
            break;
        case W0:
            stepright(regs.w);
            break;
        case W1 ... W4:
            regs.w = rdsigned(s, op - W1 + 1);
            stepright(regs.w);
            break;
        case X0:
            stepright(regs.x);
            break;
        case X1 ... X4:
            regs.x = rdsigned(s, op - X1 + 1);
            stepright(regs.x);
            break;
        case DOWN1 ... DOWN4:
            stepdown(rdsigned(s, op - DOWN1 + 1));
            break;
        case Y0:
            stepdown(regs.y);
            break;
        case Y1 ... Y4:
            regs.y = rdsigned(s, op - Y1 + 1);
            stepdown(regs.y);
            break;
        case Z0:
            stepdown(regs.z);
            break;
        case Z1 ... Z4:
            regs.z = rdsigned(s, op - Z1 + 1);
            stepdown(regs.z);
            break;
        case FNT_NUM_0 ... FNT_NUM_63:
            setfntnm(op - FNT_NUM_0);
            break;
        case FNT1 ... FNT4:
            setfntnm(static_cast<int32_t>(rdunsigned(s, op - FNT1 + 1)));
            break;
        case XXX1 ... XXX4:
            if constexpr (Rec)
                recordxxx(rdunsigned(s, op - XXX1 + 1));
            else
                dospecial(rdunsigned(s, op - XXX1 + 1));
            break;
        case FNT_DEF1 ... FNT_DEF4:
            if constexpr (Rec)
                skipfntdef(static_cast<int32_t>(rdunsigned(s, op - FNT_DEF1 + 1)));
            else
                fontdef(static_cast<int32_t>(rdunsigned(s, op - FNT_DEF1 + 1)));
            break;
        case PRE:
            fatalmsg("prtpage():  PRE occurs within file");
        case POST:
            throw post_in_page{};
        case POST_POST:
            fatalmsg("prtpage():  POST_POST with no preceding POST");
        default:
            fatalmsg(fmtmsg("prtpage():  %d is an undefined command", op));
        }
    }
}

// A page before the one printed, read only for its specials (the colour
// stack, prologue code): every other command is passed over.
void scanpage(int32_t pos) {
    bytestream &s = dvi.dvistream;
    s.seek(pos, SEEK_SET);
    bool bopseen = false;
    for (;;) {
        int op = static_cast<int>(rdunsigned(s, 1) & 0xFF);
        if (op < SET1 || (op >= FNT_NUM_0 && op <= FNT_NUM_63) || op == NOP || op == PUSH ||
            op == POP || op == W0 || op == X0 || op == Y0 || op == Z0)
            continue;
        switch (op) {
        case SET1 ... SET4:
            s.seek(op - SET1 + 1, SEEK_CUR);
            break;
        case PUT1 ... PUT4:
            s.seek(op - PUT1 + 1, SEEK_CUR);
            break;
        case SET_RULE:
        case PUT_RULE:
            s.seek(8, SEEK_CUR);
            break;
        case BOP:
            if (bopseen)
                return;
            bopseen = true;
            s.seek(44, SEEK_CUR);
            break;
        case RIGHT1 ... RIGHT4:
            s.seek(op - RIGHT1 + 1, SEEK_CUR);
            break;
        case W1 ... W4:
            s.seek(op - W1 + 1, SEEK_CUR);
            break;
        case X1 ... X4:
            s.seek(op - X1 + 1, SEEK_CUR);
            break;
        case DOWN1 ... DOWN4:
            s.seek(op - DOWN1 + 1, SEEK_CUR);
            break;
        case Y1 ... Y4:
            s.seek(op - Y1 + 1, SEEK_CUR);
            break;
        case Z1 ... Z4:
            s.seek(op - Z1 + 1, SEEK_CUR);
            break;
        case FNT1 ... FNT4:
            s.seek(op - FNT1 + 1, SEEK_CUR);
            break;
        case XXX1 ... XXX4:
            dospecial(rdunsigned(s, op - XXX1 + 1), true);
            break;
        case FNT_DEF1 ... FNT_DEF4:
            skipfntdef(static_cast<int32_t>(rdunsigned(s, op - FNT_DEF1 + 1)));
            break;
        default:
            return; // eop, the end of the file, or damage the real pass reports
        }
        if (s.pastend())
            return;
    }
}

} // namespace

void prtpage(int32_t pos, long index) {
    const long n = static_cast<long>(dvi.pagetable.size());
    if (index < 0 || index >= n || dvi.pagetable[static_cast<size_t>(index)] != pos) {
        index = 0;
        while (index < n && dvi.pagetable[static_cast<size_t>(index)] != pos)
            ++index;
    }
    // Pages before this one that were not yet read (pages printed out of
    // order) are scanned for their specials first: the colour state and
    // prologue code they leave.
    if (index < n) {
        while (nextscan() < index && wantsscan()) {
            const long k = nextscan();
            pagebegin(k, true);
            scanpage(dvi.pagetable[static_cast<size_t>(k)]);
            pageend();
        }
    }
    pagebegin(index, false);
    interpret<false>(pos);
}
