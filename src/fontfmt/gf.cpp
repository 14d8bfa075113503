// GF fonts: a command stream per character, painted a column at a time.
#include <cstdio>
#include <unordered_set>

#include "driver/diag.h"
#include "fontfmt/common.h"
#include "fontfmt/fontfmt.h"

namespace {
// The readers compare these opcodes by range, so their numeric order matters. Bytes below PAINT1
// are runs whose length is the byte itself, and NEW_ROW_0 to NEW_ROW_164 carry a column offset the
// same way. The numbered families (PAINT1, SKIP1, XXX1) take as many operand bytes as their number
// says, found by subtracting the first opcode.
enum : int {
    PAINT1 = 64,
    PAINT3 = 66,
    BOC = 67,
    BOC1 = 68,
    EOC = 69,
    SKIP0 = 70,
    SKIP1 = 71,
    SKIP3 = 73,
    NEW_ROW_0 = 74,
    NEW_ROW_164 = 238,
    XXX1 = 239,
    XXX4 = 242,
    YYY = 243,
    NO_OP = 244,
    CHAR_LOC = 245,
    CHAR_LOC0 = 246,
    POST = 248,
    POST_POST = 249,
};

// A back chain longer than this has looped: a font holds at most 256
// characters, each of which may appear at several sizes in one file.
constexpr int MAXCHAIN = 4096;

bytestream &in() { return *fontst.fontstream; }

int badgf(const char *msg) {
    warnmsg(msg);
    return -1;
}

// The leftmost pixel of a word is its highest bit: k = 0 gives 0x80000000 and k = 31 gives 1. k
// must stay within 0..31.
uint32_t singlebit(int k) { return 0x80000000u >> k; }
} // namespace

// Steps over specials and no-ops, then pushes back the first other byte, so that the caller's next
// read gets that command whole. A byte that can't stand here ends in fatalmsg rather than in a
// return code.
void skgfspec() {
    bytestream &s = in();
    for (;;) {
        int b = static_cast<int>(rdunsigned(s, 1) & 0xFF);
        if (b <= NEW_ROW_164 || b == POST) {
            s.ungetbyte(b);
            return;
        }
        if (b <= XXX4) {
            // The operand is the length of the special's text, in one to four bytes: byte 240
            // reads a two-byte length, and the seek then passes that many bytes.
            uint32_t k = rdunsigned(s, b - XXX1 + 1);
            s.seek(static_cast<long>(k), SEEK_CUR);
        } else if (b == YYY) {
            rdunsigned(s, 4);
        } else if (b != NO_OP) {
            fatalmsg(
                fmtmsg("skgfspec():  Bad GF font file [%s]", fontst.curfont->filename.c_str()));
        }
    }
}

// Works from the end of the file backwards: fill bytes, identification byte, pointer to the
// postamble, then the postamble and its character locators. The locators give widths and positions
// but no boxes, so a last pass runs chargf without output to get them.
int readgf() {
    bytestream &s = in();
    font_entry *f = fontst.curfont;
    if (s.seek(-4, SEEK_END) != 0)
        return badgf("readgf():  FSEEK() failed--GF font file may be empty");
    // Back over the 223 fill bytes to the identification byte.
    const long id = s.backover(s.tell(), 223);
    if (id < 0)
        return badgf("readgf():  FSEEK() failed to find GF font file EOF trailer bytes");
    s.seek(id, SEEK_SET);
    if (s.getbyte() != GF_ID)
        return badgf("readgf():  GF font file ID byte not found");
    // The identification byte has just been read, and before it stand POST_POST and a four-byte
    // pointer. With the id at 1000 the stream is at 1001, and six back is 995, the POST_POST byte.
    if (s.seek(-6, SEEK_CUR) != 0)
        return badgf("readgf():  FSEEK() failed to find GF font file POSTPOST byte");
    if (rdunsigned(s, 1) != POST_POST)
        return badgf("readgf():  GF font file POSTPOST byte not found");
    uint32_t q = rdunsigned(s, 4);
    if (s.seek(static_cast<long>(q), SEEK_SET) != 0)
        return badgf("readgf():  FSEEK() failed to find postamble in GF font file");
    if (rdunsigned(s, 1) != POST)
        return badgf("readgf():  GF font file POST byte not found");
    rdunsigned(s, 4);
    f->filedesign = static_cast<int32_t>(rdunsigned(s, 4));
    uint32_t cs = rdunsigned(s, 4);
    checksumtest("readgf", cs);
    f->hppp = static_cast<int32_t>(rdunsigned(s, 4));
    f->vppp = static_cast<int32_t>(rdunsigned(s, 4));
    f->min_m = rdsigned(s, 4);
    f->max_m = rdsigned(s, 4);
    f->min_n = rdsigned(s, 4);
    f->max_n = rdsigned(s, 4);
    f->filemag = filemagof(f->hppp);
    for (;;) {
        int cmd = static_cast<int>(rdunsigned(s, 1) & 0xFF);
        if (cmd == NO_OP)
            continue;
        if (cmd != CHAR_LOC && cmd != CHAR_LOC0)
            break;
        uint32_t c = rdunsigned(s, 1);
        if (c >= 256)
            return badgf("readgf():  GF font file character number is too big for me");
        int32_t dx, dy;
        if (cmd == CHAR_LOC) {
            dx = rdsigned(s, 4);
            dy = rdsigned(s, 4);
        } else {
            // The short locator holds whole pixels, shifted here into the 16.16 form of the long
            // one: 30 becomes 1966080.
            dx = static_cast<int32_t>(rdunsigned(s, 1) << 16);
            dy = 0;
        }
        int32_t w = rdsigned(s, 4);
        int32_t p = rdsigned(s, 4);
        char_entry &ce = f->chars[c];
        ce.dx = dx;
        ce.dy = dy;
        ce.tfmwidth = scaledwidth(f->scaledsize, w);
        // Rounds the 16.16 escapement to whole pixels: 1998848 is 30.5 and gives 31.
        ce.pixwidth = trunc16(dx / 65536.0 + 0.5);
        ce.filepos = p;
    }
    // Learn every character's box before any is painted.
    for (int c = 0; c < 256; ++c)
        if (f->chars[c].filepos >= 0)
            chargf(c, nullptr);
    return 0;
}

// Interprets one character's commands until EOC. The box fields of the record are rewritten on
// every call that reaches the character's boc, with or without out; rows are painted into rowbuf
// and delivered only when out is given.
int chargf(int c, rowout_t out) {
    bytestream &s = in();
    char_entry &ce = fontst.curfont->chars[c];
    if (ce.filepos < 0)
        return badgf("chargf():  Requested character not found in GF font file");
    if (s.seek(ce.filepos, SEEK_SET) != 0)
        return badgf("chargf():  FSEEK() failure for GF font file character raster");
    skgfspec();
    int cmd = static_cast<int>(rdunsigned(s, 1) & 0xFF);
    if (cmd != BOC && cmd != BOC1)
        return badgf("chargf():  GF font file not positioned at BOC or BOC1 command");
    // Columns and rows are kept in 32 bits and clamped to one past the box,
    // so that long runs and skips cannot wrap; nothing outside the box is
    // painted or delivered.
    int min_m = 0, max_m = -1, min_n = 0, max_n = -1;
    // m is the current column and n the current row. Rows count downward from max_n, so max_n - n
    // is the row number given to out, 0 at the top.
    int m = 0, n = 0;
    bool black = false, boxset = false;
    int chain = 0;
    // Every boc is taken at most once: a back pointer that leads to one
    // already met has looped, however long the bodies between.
    std::unordered_set<long> seen;
    // Ends the current row. Clearing rowbuf after delivery matters twice: paint only sets bits,
    // and the blank rows of skips and of EOC are sent from the same buffer.
    auto deliver = [&]() {
        if (n >= min_n) {
            if (out) {
                out(c, max_n - n);
                zerorow();
            }
            --n;
        }
    };
    // Advances m by d columns and, in a black run, sets the part inside the box. With min_m = -2,
    // m = -2 and d = 5, columns -2 to 2 become bits 0 to 4, so word 0 gets 0xF8000000.
    auto paint = [&](int d) {
        if (out && black) {
            int from = m < min_m ? min_m : m;
            int to = m + d - 1 > max_m ? max_m : m + d - 1;
            for (int col = from; col <= to; ++col) {
                int x = col - min_m;
                rowbuf[x >> 5] |= singlebit(x & 31);
            }
        }
        m = m + d > max_m + 1 ? max_m + 1 : m + d;
    };
    for (;;) {
        if (cmd == BOC || cmd == BOC1) {
            if (!seen.insert(s.tell() - 1).second)
                return badgf("chargf():\tRequested character not found in back chain in GF "
                             "font file");
            if (cmd == BOC) {
                uint32_t cc = rdunsigned(s, 4);
                int32_t bp = rdsigned(s, 4);
                if (cc != static_cast<uint32_t>(c)) {
                    if (bp < 0 || ++chain > MAXCHAIN)
                        return badgf("chargf():\tRequested character not found in back chain in GF "
                                     "font file");
                    // The boc belongs to another character, so the search moves to the one its
                    // back pointer names. The command there is read here because continue passes
                    // by the read at the foot of the loop.
                    s.seek(bp, SEEK_SET);
                    // Until a matching boc sets the box again, painting commands are refused.
                    boxset = false;
                    cmd = static_cast<int>(rdunsigned(s, 1) & 0xFF);
                    continue;
                }
                min_m = static_cast<int16_t>(rdsigned(s, 4));
                max_m = static_cast<int16_t>(rdsigned(s, 4));
                min_n = static_cast<int16_t>(rdsigned(s, 4));
                max_n = static_cast<int16_t>(rdsigned(s, 4));
            } else {
                uint32_t cc = rdunsigned(s, 1);
                if (cc != static_cast<uint32_t>(c))
                    return badgf("chargf():\tRequested character not found in GF font file");
                // The short boc gives extents instead of minima: max_m = 20 with del_m = 19 makes
                // min_m = 1, a width of 20.
                int del_m = static_cast<int>(rdunsigned(s, 1) & 0xFF);
                max_m = static_cast<int>(rdunsigned(s, 1) & 0xFF);
                int del_n = static_cast<int>(rdunsigned(s, 1) & 0xFF);
                max_n = static_cast<int>(rdunsigned(s, 1) & 0xFF);
                min_m = max_m - del_m;
                min_n = max_n - del_n;
            }
            // These limits also bound the row: at most 2001 columns, or 63 words.
            if (min_m < -500 || max_m > 1500 || min_n < -500 || max_n > 1500)
                return badgf("chargf():  GF font file character box too large for me");
            ce.wp = static_cast<int16_t>(max_m - min_m + 1);
            ce.hp = static_cast<int16_t>(max_n - min_n + 1);
            ce.xoffp = static_cast<int16_t>(-min_m);
            ce.yoffp = static_cast<int16_t>(max_n);
            if (ce.wp <= 0 || ce.hp <= 0)
                return 0;
            // This is the width plus 31, divided by 32: 32 columns take one word and 33 take two.
            rowwords = (max_m - min_m + 32) / 32;
            if (out)
                zerorow();
            m = min_m;
            n = max_n;
            black = false;
            boxset = true;
        } else if (cmd >= XXX1 && cmd <= NO_OP) {
            // skgfspec reads the opcode itself, so it has to be put back first.
            s.ungetbyte(cmd);
            skgfspec();
        } else if (cmd > NO_OP) {
            warnmsg(fmtmsg("chargf():  Unexpected byte %d (0x%02x) in GF font file at position %ld",
                           cmd, cmd, s.tell()));
            return -1;
        } else if (!boxset) {
            // Reached through a back pointer that did not lead to a boc.
            return badgf("chargf():  GF font file not positioned at BOC or BOC1 command");
        } else if (cmd < PAINT1) {
            // The colour changes after every run, even one of length zero, which is how a row can
            // begin in black.
            paint(cmd);
            black = !black;
        } else if (cmd <= PAINT3) {
            paint(static_cast<int>(rdunsigned(s, cmd - PAINT1 + 1) & 0xFFFF));
            black = !black;
        } else if (cmd == EOC) {
            if (!out)
                return 0;
            // The row in progress goes out first, then blank rows down to min_n, so the receiver
            // gets the full height. With max_n = 9, min_n = 0 and n = 3, this sends row 6 and then
            // rows 7 to 9.
            deliver();
            while (n >= min_n) {
                out(c, max_n - n);
                --n;
            }
            return 0;
        } else if (cmd == SKIP0) {
            deliver();
            m = min_m;
            black = false;
        } else if (cmd <= SKIP3) {
            int k = static_cast<int>(rdunsigned(s, cmd - SKIP1 + 1) & 0xFFFF);
            deliver();
            // k counts blank rows after the one just finished; stopping at min_n keeps a large k
            // from running past the box.
            for (int i = 0; i < k && n >= min_n; ++i) {
                if (out)
                    out(c, max_n - n);
                --n;
            }
            m = min_m;
            black = false;
        } else {
            // Like SKIP0 this ends the row, but the next starts in black after the given number of
            // white columns: byte 79 leaves five.
            deliver();
            black = true;
            m = min_m + (cmd - NEW_ROW_0);
            if (m > max_m + 1)
                m = max_m + 1;
        }
        cmd = static_cast<int>(rdunsigned(s, 1) & 0xFF);
    }
}
