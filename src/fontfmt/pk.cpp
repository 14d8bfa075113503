// PK fonts: packed rasters, decoded a row at a time.
#include <cstdio>

#include "driver/diag.h"
#include "fontfmt/common.h"
#include "fontfmt/fontfmt.h"
#include "formats/pkformat.h"

namespace {

// Decoder state: one character at a time.
int dynf = 0;
int curbyte = 0;
int state = 0; // bit mask in bitmap mode; low-nybble-pending flag in nybble mode
// Extra copies of the row being decoded; charpk uses it when the row completes and then clears it.
int16_t repeatcount = 0;
bool truncated = false; // the file ended inside the raster

bytestream &in() { return *fontst.fontstream; }

// Folds the end-of-file result into 255 and records it in truncated, so callers must test that
// flag before trusting a value.
int nextbyte() {
    int b = in().getbyte();
    if (b < 0)
        truncated = true;
    return b & 0xFF;
}

// Returns the bit still in its place, so a set bit is any nonzero value, not 1. The mask runs from
// 128 down to 1; shifting it to 0, or starting at 0, fetches the next byte.
int getpkbit() {
    state >>= 1;
    if (state == 0) {
        curbyte = nextbyte();
        state = 128;
    }
    int bit = curbyte & state;
    curbyte &= ~state;
    return bit;
}

// Delivers the high nybble first. The low one stays in curbyte until the next call, with state
// marking that it is pending.
int getpknyb() {
    if (!state) {
        curbyte = nextbyte();
        state = 1;
        return curbyte >> 4;
    }
    state = 0;
    return curbyte & 15;
}

// The packed numbers of the PK format, in 16-bit arithmetic. Repeat counts
// are taken in a loop rather than by recursion, and a truncated file (whose
// nybbles all read 15) ends the number at once.
int16_t getpknum(int depth = 0) {
    for (;;) {
        if (truncated)
            return 0;
        int i = getpknyb();
        if (i == 0) {
            // Counts the leading zeros: z zeros are followed by a nonzero digit and z more digits.
            // With dynf 8, the nybbles 0, 1, 0 give v = 16 and 16 - 15 + 80 + 8 = 89, one above
            // the largest two-nybble value, 88.
            int z = 1;
            int j;
            while ((j = getpknyb()) == 0 && !truncated)
                ++z;
            uint16_t v = static_cast<uint16_t>(j);
            for (int t = 0; t < z && !truncated; ++t)
                v = static_cast<uint16_t>(v * 16 + getpknyb());
            return static_cast<int16_t>(v - 15 + (13 - dynf) * 16 + dynf);
        }
        if (i <= dynf)
            return static_cast<int16_t>(i);
        // Two-nybble values continue where single ones stop: with dynf 8, the nybbles 9, 0 give 9
        // and 13, 15 give 88.
        if (i < 14)
            return static_cast<int16_t>((i - dynf - 1) * 16 + getpknyb() + dynf + 1);
        if (i == 14) {
            if (depth > 0)
                return 0; // a repeat count of a repeat count: damaged
            // The nested call reads the count itself; the loop then goes on to the run length that
            // the caller asked for.
            repeatcount = getpknum(depth + 1);
        } else {
            repeatcount = 1;
        }
    }
}

// Sets bits hi-1 down to lo of word w of rowbuf.
inline void setbits(int w, int hi, int lo) { rowbuf[w] |= lowmask(hi) & ~lowmask(lo); }

int badpk(const char *msg) {
    warnmsg(msg);
    return -1;
}
} // namespace

void skpkspec() {
    bytestream &s = in();
    for (;;) {
        int b = static_cast<int>(rdunsigned(s, 1) & 0xFF);
        if (b < PK_XXX1 || b == PK_POST) {
            s.ungetbyte(b);
            return;
        }
        if (b <= PK_XXX4) {
            uint32_t k = rdunsigned(s, b - PK_XXX1 + 1);
            s.seek(static_cast<long>(k), SEEK_CUR);
        } else if (b == PK_YYY) {
            rdunsigned(s, 4);
        } else if (b != PK_NO_OP) {
            fatalmsg(
                fmtmsg("skpkspec():  Bad PK font file [%s]", fontst.curfont->filename.c_str()));
        }
    }
}

int readpk() {
    bytestream &s = in();
    font_entry *f = fontst.curfont;
    s.seek(0, SEEK_SET);
    if (rdunsigned(s, 1) != PK_PRE)
        return badpk("readpk():  PK font file does not start with PRE byte");
    if (rdunsigned(s, 1) != PK_ID)
        return badpk("readpk():  PK font file PRE byte not followed by ID byte");
    int k = static_cast<int>(rdunsigned(s, 1) & 0xFF);
    if (s.seek(k, SEEK_CUR) != 0)
        return badpk("readpk():  PK font file has garbled comment string");
    f->filedesign = static_cast<int32_t>(rdunsigned(s, 4));
    uint32_t cs = rdunsigned(s, 4);
    checksumtest("readpk", cs);
    f->hppp = static_cast<int32_t>(rdunsigned(s, 4));
    f->vppp = static_cast<int32_t>(rdunsigned(s, 4));
    f->min_m = f->max_m = f->min_n = f->max_n = 0;
    f->filemag = filemagof(f->hppp);
    // One pass over the packet headers; every packet moves forward, and the
    // end of the file reads as a byte that skpkspec refuses.
    for (;;) {
        skpkspec();
        long start = s.tell();
        int flag = static_cast<int>(rdunsigned(s, 1) & 0xFF);
        if (flag == PK_POST)
            return 0;
        const pkheaderform &hf = pkheaderof(flag);
        uint32_t pl = rdunsigned(s, hf.length);
        if (!hf.longform())
            pl += static_cast<uint32_t>(flag & 3) << (8 * hf.length);
        uint32_t cc = rdunsigned(s, hf.code);
        // A one-byte code reaches 256 only when the file ends inside the header.
        if (cc >= 256)
            return badpk("readpk():  PK font file character number is too big for me");
        long end = s.tell() + static_cast<long>(pl);
        int32_t tfm, dx, dy = 0;
        if (hf.longform()) {
            tfm = rdsigned(s, hf.tfm);
            dx = rdsigned(s, hf.escapement);
            dy = rdsigned(s, hf.dy);
        } else {
            tfm = static_cast<int32_t>(rdunsigned(s, hf.tfm));
            dx = static_cast<int32_t>(rdunsigned(s, hf.escapement) << 16);
        }
        uint32_t w = rdunsigned(s, hf.box);
        uint32_t h = rdunsigned(s, hf.box);
        int32_t hoff = rdsigned(s, hf.box);
        int32_t voff = rdsigned(s, hf.box);
        char_entry &ce = f->chars[cc];
        ce.wp = static_cast<int16_t>(w);
        ce.hp = static_cast<int16_t>(h);
        ce.xoffp = static_cast<int16_t>(hoff);
        ce.yoffp = static_cast<int16_t>(voff);
        ce.filepos = static_cast<int32_t>(start);
        ce.tfmwidth = scaledwidth(f->scaledsize, tfm);
        ce.dx = dx;
        ce.dy = dy;
        ce.pixwidth = trunc16(dx / 65536.0 + 0.5);
        s.seek(end, SEEK_SET);
    }
}

int charpk(int c, rowout_t out) {
    bytestream &s = in();
    const char_entry &ce = fontst.curfont->chars[c];
    const int wp = ce.wp, hp = ce.hp;
    if (wp <= 0 || hp <= 0)
        return 0;
    if (ce.filepos < 0)
        return badpk("charpk():  Requested character not found in PK font file");
    if (s.seek(ce.filepos, SEEK_SET) != 0)
        return badpk("charpk():  FSEEK() failure for PK font file character raster");
    rowwords = (wp + 31) / 32;
    if (rowwords > ROWBUFWORDS)
        return badpk("charpk():  PK font file character is too wide for me");
    int flag = static_cast<int>(rdunsigned(s, 1) & 0xFF);
    dynf = pkdynf(flag);
    bool black = pkblackfirst(flag);
    const pkheaderform &hf = pkheaderof(flag);
    rdunsigned(s, hf.length);
    if (s.seek(hf.code + hf.aftercode(), SEEK_CUR) != 0)
        return badpk("charpk():  FSEEK() failure for PK font file character raster");
    state = 0;
    truncated = false;
    repeatcount = 0;
    if (dynf == PK_BITMAP) {
        // A plain bitmap: the bits run on from row to row without alignment.
        // A row that the end of the file cuts short is not delivered.
        for (int r = 0; r < hp; ++r) {
            if (out)
                zerorow();
            for (int x = 0; x < wp && !truncated; ++x)
                if (getpkbit())
                    rowbuf[x >> 5] |= 0x80000000u >> (x & 31);
            if (truncated)
                return badpk("charpk():  PK font file ends inside a character raster");
            if (out)
                out(c, r);
        }
        return 0;
    }
    int rowsleft = hp, pixleft = wp, k = 32, word = 0;
    if (out)
        zerorow();
    while (rowsleft > 0) {
        int n = getpknum();
        if (truncated)
            return badpk("charpk():  PK font file ends inside a character raster");
        while (n > 0) {
            if (rowsleft <= 0)
                return badpk("charpk():  Bad PK font file--more bits than required");
            if (n < k && n < pixleft) {
                if (black)
                    setbits(word, k, k - n);
                pixleft -= n;
                k -= n;
                n = 0;
            } else if (pixleft <= n && pixleft <= k) {
                if (black)
                    setbits(word, k, k - pixleft);
                // The row is complete; it stands for repeatcount + 1 rows.
                int times = repeatcount + 1;
                if (times > rowsleft || times < 1) {
                    // More rows than the raster has: deliver those that fit.
                    if (out)
                        while (rowsleft > 0)
                            out(c, hp - rowsleft--);
                    return badpk("charpk():  Bad PK font file--more bits than required");
                }
                if (out)
                    for (int t = 0; t < times; ++t)
                        out(c, hp - rowsleft--);
                else
                    rowsleft -= times;
                repeatcount = 0;
                word = 0;
                if (out)
                    zerorow();
                k = 32;
                n -= pixleft;
                pixleft = wp;
            } else {
                if (black)
                    rowbuf[word] |= lowmask(k);
                ++word;
                n -= k;
                pixleft -= k;
                k = 32;
            }
        }
        black = !black;
    }
    if (pixleft == wp)
        return 0;
    return badpk("charpk():  Bad PK font file--more bits than required");
}
