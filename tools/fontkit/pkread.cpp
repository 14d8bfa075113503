/*
 * Decodes a PK file held in memory into unpacked glyphs, one element per pixel, and stops with a
 * message at the first inconsistency. readpk walks the commands in file order with one bereader
 * and hands each character packet to readchar, which settles header, packet length and box before
 * it unpacks the raster. Run-coded rasters go on to decoderuns and packednumber, which draw from
 * one shared nybble cursor; plain bitmaps are expanded in readchar itself. A running pixel total
 * is carried from packet to packet, and order and duplicate codes are settled once the postamble
 * is reached.
 */
#include "pkread.h"
#include "bereader.h"

#include "formats/pkformat.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace fontkit {

namespace {

// The nybbles of a packet's raster, which must not run past the packet.
struct nybbles {
    const uint8_t *p;
    size_t n; // nybbles available
    // The cursor outlives the decoding: readchar reads it afterwards to learn how many raster
    // bytes were used.
    size_t i = 0;

    bool get(uint32_t &v) {
        if (i >= n)
            return false;
        // The high half of a byte comes first: 0x3A gives 3, then 10.
        v = (i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 15;
        ++i;
        return true;
    }
};

std::string at(size_t offset) { return " at byte " + std::to_string(offset); }

// One packed number for dyn_f d whose first nybble is first; false at the
// end of the raster or on a number that does not fit 32 bits.
bool packednumber(nybbles &in, uint32_t d, uint32_t first, uint32_t &n) {
    // Needs d in 0..13 and a first nybble other than 14 and 15, which the callers rule out. The
    // result is at least 1, so a run always paints something.
    uint32_t i = first, j;
    if (i == 0) {
        // As many zero nybbles as hex digits after the first: at most
        // seven, or the number would not fit 32 bits.
        int zeros = 0;
        // first is itself the first zero and each pass reads the nybble after it, so zeros ends as
        // the count of zeros and i as the leading nonzero digit.
        do {
            if (!in.get(i))
                return false;
            ++zeros;
        } while (i == 0 && zeros <= 8);
        if (zeros > 7)
            return false;
        uint64_t v = i;
        for (int k = 0; k < zeros; ++k) {
            if (!in.get(j))
                return false;
            v = v << 4 | j;
        }
        // With d = 8 the shorter forms end at 5 * 16 + 8 = 88; nybbles 0, 1, 11 give v = 27, and
        // 27 - 15 + 80 + 8 = 100. v is at least 16 before this, so taking off 15 cannot wrap.
        v = v - 15 + (13 - d) * 16 + d;
        if (v > 0xffffffffu)
            return false;
        n = static_cast<uint32_t>(v);
        return true;
    }
    if (i <= d) {
        n = i;
        return true;
    }
    if (!in.get(j))
        return false;
    // Two-nybble numbers go on right after d: for d = 8, nybbles 9, 0 give 9 and 13, 15 give 88.
    n = (i - d - 1) * 16 + j + d + 1;
    return true;
}

// Decodes the run counts of a w x h raster, as pktype does: a repeat count
// (14 with a packed number, or 15 for one) applies to the row in progress
// when it is completed; the runs must fill the box exactly.
bool decoderuns(nybbles &in, int dyn_f, bool black, glyph &g, std::string &err) {
    const uint32_t w = static_cast<uint32_t>(g.width);
    uint32_t rows = static_cast<uint32_t>(g.height); // rows still to fill
    uint32_t y = 0, x = 0;
    uint32_t repeat = 0;
    bool repeatset = false;
    const uint32_t d = static_cast<uint32_t>(dyn_f);
    const auto packed = [&](uint32_t first, uint32_t &n) { return packednumber(in, d, first, n); };
    while (rows > 0) {
        uint32_t i, count;
        if (!in.get(i)) {
            err = "the run counts end before the box is filled";
            return false;
        }
        if (i == 14 || i == 15) {
            if (repeatset) {
                err = "a second repeat count for one row";
                return false;
            }
            if (i == 14) {
                uint32_t first;
                // 14 and 15 must be stopped here, since packednumber would take them for the start
                // of a two-nybble number.
                if (!in.get(first) || first == 14 || first == 15 || !packed(first, repeat)) {
                    err = "a repeat count that is not a number";
                    return false;
                }
            } else {
                repeat = 1;
            }
            repeatset = true;
            // A repeat count is not a run, so the colour must not flip.
            continue;
        }
        if (!packed(i, count)) {
            err = "a run count cut short or too large";
            return false;
        }
        // Paint the run row by row; a row completed goes out 1 + repeat
        // times, each step bounded by the rows left.
        while (count > 0) {
            if (rows == 0) {
                err = "the run counts overflow the box";
                return false;
            }
            // A run may cross row ends: with w = 10 and x = 7, a count of 15 is painted as 3, 10
            // and 2.
            const uint32_t n = std::min(count, w - x);
            if (black)
                std::fill_n(g.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w + x, n, 1);
            x += n;
            count -= n;
            if (x == w) {
                // rows still includes the row just filled, so at most rows - 1 copies fit. The
                // test must precede the copying, which would otherwise write past the pixels.
                if (repeatset && repeat >= rows) {
                    err = "a repeat count past the last row";
                    return false;
                }
                const uint32_t copies = repeatset ? repeat : 0;
                const auto row = g.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w;
                for (uint32_t k = 1; k <= copies; ++k)
                    std::copy(row, row + w, row + static_cast<std::ptrdiff_t>(k) * w);
                // With 5 rows left and a repeat of 2, three rows are now done and 2 remain.
                y += 1 + copies;
                rows -= 1 + copies;
                x = 0;
                repeat = 0;
                repeatset = false;
            }
        }
        black = !black;
    }
    return true;
}

// One character packet from its flag byte (at r.pos() - 1) to its end.
bool readchar(bereader &r, uint8_t flag, pkchar &c, uint64_t &fontarea, std::string &err) {
    const size_t start = r.pos() - 1;
    const int dyn_f = pkdynf(flag);
    const bool black = pkblackfirst(flag);
    const pkheaderform &hf = pkheaderof(flag);
    uint32_t pl = r.unsignedn(hf.length);
    // The short forms keep the top two bits of the length in the flag: with a one-byte length
    // field, flag bits 2 and byte 0x10 give 0x210 = 528.
    if (!hf.longform())
        pl |= (flag & 3u) << (8 * hf.length);
    c.code = r.unsignedn(hf.code);
    const size_t headerend = r.pos(); // the first byte that the packet length counts
    if (hf.longform()) {
        c.tfm = r.signedn(hf.tfm);
        c.dx = r.signedn(hf.escapement);
        c.dy = r.signedn(hf.dy);
    } else {
        c.tfm = static_cast<int32_t>(r.unsignedn(hf.tfm));
        // Whole pixels become the 2^16 scale of the long form. A two-byte escapement of 32768 or
        // more turns negative here and is refused below, once the character can be named.
        c.dx = static_cast<int32_t>(r.unsignedn(hf.escapement) << 16);
        c.dy = 0;
    }
    const uint32_t w = r.unsignedn(hf.box);
    const uint32_t h = r.unsignedn(hf.box);
    c.raster.hoff = r.signedn(hf.box);
    c.raster.voff = r.signedn(hf.box);
    const std::string where = "character packet" + at(start);
    if (r.bad()) {
        err = "the file ends inside the " + where;
        return false;
    }
    // The first test guards the subtraction in the second, which is unsigned and would wrap if the
    // length were smaller than the header fields it counts.
    if (pl < r.pos() - headerend || pl - (r.pos() - headerend) > r.left()) {
        err = "the " + where + " has a packet length (" + std::to_string(pl) +
              ") that does not fit its header and the file";
        return false;
    }
    const size_t rasterbytes = pl - (r.pos() - headerend);
    const uint8_t *raster = r.here();
    // The reader moves on by the declared length, so its position for the next command does not
    // depend on how the raster decodes.
    r.skip(rasterbytes);
    const std::string name = "character " + std::to_string(c.code) + " (" + where + ")";
    if (c.dx < 0 && !hf.longform()) {
        err = name + " has an escapement of " + std::to_string(static_cast<uint32_t>(c.dx) >> 16) +
              " pixels, more than 32767 pixels";
        return false;
    }
    if (w > maxglyphside || h > maxglyphside) {
        err = name + " has an absurd box of " + std::to_string(w) + "x" + std::to_string(h) +
              " pixels";
        return false;
    }
    // The total spans all packets so far and is tested before the pixels are allocated, so a few
    // bytes of packet cannot demand unbounded memory.
    fontarea += static_cast<uint64_t>(w) * h;
    if (fontarea > maxfontpixels) {
        err = name + " makes the font larger than " + std::to_string(maxfontpixels >> 20) +
              "M pixels";
        return false;
    }
    c.raster.width = static_cast<int>(w);
    c.raster.height = static_cast<int>(h);
    const size_t area = static_cast<size_t>(w) * h;
    // All white to begin with: decoderuns writes only the black runs.
    c.raster.pixels.assign(area, 0);
    if (area == 0) {
        if (rasterbytes != 0) {
            err = name + " has raster bytes for a glyph of no pixels";
            return false;
        }
        return true;
    }
    size_t used;
    if (dyn_f == PK_BITMAP) {
        // Rows are not padded to bytes: a 10 x 3 box is 30 bits in 4 bytes.
        used = (area + 7) / 8;
        if (used > rasterbytes) {
            err = name + ": the bitmap is longer than the packet";
            return false;
        }
        for (size_t i = 0; i < area; ++i)
            c.raster.pixels[i] = (raster[i / 8] >> (7 - i % 8)) & 1;
    } else {
        nybbles in{raster, 2 * rasterbytes};
        std::string why;
        if (!decoderuns(in, dyn_f, black, c.raster, why)) {
            err = name + ": " + why;
            return false;
        }
        // An odd count leaves half a byte over: 7 nybbles use 4 bytes, and the value of the last
        // half is not examined.
        used = (in.i + 1) / 2;
    }
    // used cannot exceed rasterbytes on either path, so the difference in the message does not
    // wrap.
    if (used != rasterbytes) {
        err = name + ": " + std::to_string(rasterbytes - used) +
              " bytes in the packet after the raster";
        return false;
    }
    return true;
}

} // namespace

bool readpk(const std::vector<uint8_t> &bytes, pkfont &out, std::string &err) {
    // Drops what the caller had in out. After a failure it may hold the part decoded so far.
    out = pkfont{};
    bereader r(bytes);
    if (r.unsignedn(1) != PK_PRE || r.unsignedn(1) != PK_ID) {
        err = "not a PK file (no pre command with id 89)";
        return false;
    }
    const uint32_t k = r.unsignedn(1);
    if (r.bad() || k > r.left()) {
        err = "the file ends inside the preamble comment";
        return false;
    }
    out.comment = r.text(k);
    out.designsize = r.signedn(4);
    out.checksum = r.unsignedn(4);
    out.hppp = r.signedn(4);
    out.vppp = r.signedn(4);
    if (r.bad()) {
        err = "the file ends inside the preamble";
        return false;
    }
    // Every command takes at least one byte, so the loop ends with the file.
    uint64_t fontarea = 0;
    for (;;) {
        const size_t start = r.pos();
        const uint32_t op = r.unsignedn(1);
        if (r.bad()) {
            err = "the file ends before the postamble";
            return false;
        }
        if (op < PK_XXX1) {
            pkchar c;
            if (!readchar(r, static_cast<uint8_t>(op), c, fontarea, err))
                return false;
            out.chars.push_back(std::move(c));
        } else if (op <= PK_XXX4) {
            // The four specials differ in the size of their length field, 1 to 4 bytes.
            const uint32_t n = r.unsignedn(static_cast<int>(op - PK_XXX1 + 1));
            if (r.bad() || n > r.left()) {
                err = "a special" + at(start) + " runs past the end of the file";
                return false;
            }
            r.skip(n);
        } else if (op == PK_YYY) {
            r.unsignedn(4);
            if (r.bad()) {
                err = "the file ends inside the yyy" + at(start);
                return false;
            }
        } else if (op == PK_POST) {
            // Leaves the loop; whatever follows the postamble command is not read.
            break;
        } else if (op != PK_NO_OP) {
            err = "command " + std::to_string(op) + at(start) + " is not a PK command";
            return false;
        }
    }
    // Sorting puts equal codes side by side, so comparing neighbours is enough to find a
    // duplicate.
    std::stable_sort(out.chars.begin(), out.chars.end(),
                     [](const pkchar &a, const pkchar &b) { return a.code < b.code; });
    for (size_t i = 1; i < out.chars.size(); ++i)
        if (out.chars[i].code == out.chars[i - 1].code) {
            err = "character " + std::to_string(out.chars[i].code) + " appears twice";
            return false;
        }
    return true;
}

} // namespace fontkit
