/*
 * Encodes bitmaps as GF paint commands and wraps them into a font file. Each character is written
 * as boc, commands and eoc, while its pointer, widths and box are noted for the postamble. Those
 * notes are keyed by the code modulo 256, so characters sharing a residue form a chain of back
 * pointers. As in the DVI writer, finish adds the post and post_post that have not been written,
 * and most computed fields can be overridden.
 */
#include "testlib/gfwriter.h"

#include "testlib/pkwriter.h"

#include <algorithm>
#include <stdexcept>

namespace testlib {

gfcharacter gfchar(uint32_t code, const std::vector<std::string> &art, int32_t hoff, int32_t voff,
                   int32_t tfm, int32_t dm) {
    gfcharacter c;
    c.code = code;
    c.bitmap = fromart(art);
    c.hoff = hoff;
    c.voff = voff;
    c.tfm = tfm;
    // dx is in 1/65536 pixel, so dm = 5 becomes 327680. The shift is done unsigned so that a
    // negative dm keeps its two's complement bits.
    c.dx = static_cast<int32_t>(static_cast<uint32_t>(dm) << 16);
    return c;
}

namespace {

// A command with an unsigned parameter of 1..3 bytes: opcode first + width - 1.
bytevector withparam(uint8_t first, uint32_t v) {
    bytesink s;
    // Three bytes are the widest form here, and be cuts a value of 0x1000000 or more to its low 24
    // bits.
    const int n = v < 0x100 ? 1 : v < 0x10000 ? 2 : 3;
    s.u8(first + n - 1);
    s.be(n, v);
    return s.bytes();
}

bool rowblank(const bitmap &b, int y) {
    for (int x = 0; x < b.width; ++x)
        if (b.at(x, y))
            return false;
    return true;
}

} // namespace

bytevector gfpaint(uint32_t d) {
    // Runs up to 63 are their own opcode, including 0, which changes the colour without painting.
    return d < 64 ? bytevector{static_cast<uint8_t>(d)} : withparam(gf::paint1, d);
}

bytevector gfskip(uint32_t k) { return k == 0 ? bytevector{gf::skip0} : withparam(gf::skip1, k); }

bytevector gfnewrow(uint32_t k) {
    if (k > 164)
        throw std::invalid_argument("gf_new_row: k must be 0..164");
    return {static_cast<uint8_t>(gf::newrow0 + k)};
}

bytevector gfspecial(std::string_view s) {
    bytesink o;
    const int n = s.size() < 256 ? 1 : 4;
    o.u8(gf::xxx1 + n - 1);
    o.be(n, static_cast<uint32_t>(s.size()));
    o.str(s);
    return o.bytes();
}

bytevector gfyyy(uint32_t v) {
    bytesink o;
    o.u8(gf::yyy);
    o.be(4, v);
    return o.bytes();
}

bytevector gfnoop() { return {gf::noop}; }

bytevector gfcommands(const bitmap &b, bool noopbetween) {
    std::vector<bytevector> cmds;
    // Paints row y from column x on, the current colour being `black`; the white run at the
    // end of a row is never painted, the next row command ends it.
    auto paintrow = [&](int y, int x, bool black) {
        // Each pass paints one run and flips the colour. In a row of width 5 with black at columns
        // 2 and 3, this gives paint 2, paint 2, and then stops at the trailing white. A row that
        // starts black, entered as white, begins with paint 0.
        while (x < b.width) {
            int e = x;
            while (e < b.width && b.at(e, y) == black)
                ++e;
            if (!black && e == b.width)
                break;
            cmds.push_back(gfpaint(static_cast<uint32_t>(e - x)));
            x = e;
            black = !black;
        }
    };
    int cur = 0; // the row the painting position is in; row 0 holds it at the start
    for (int y = 0; y < b.height; ++y) {
        // Leaving cur alone lets the next row with ink count the blank ones passed over.
        if (rowblank(b, y))
            continue;
        if (y == cur) {
            paintrow(y, 0, false); // first row: white at min_m
        } else {
            // Blank rows between the last painted row and this one: from row 1 to row 4 there are
            // 2, and skip 2 moves down three rows.
            const int between = y - cur - 1;
            int first = 0;
            // Ends inside the row, since blank rows were passed over above.
            while (!b.at(first, y))
                ++first;
            // new_row goes down one row and starts black at the given column, which saves the
            // white run; it reaches column 164 at most. Otherwise a skip is used, with 0 for the
            // very next row, and the row starts white at its left edge.
            if (between == 0 && first <= 164) {
                cmds.push_back(gfnewrow(static_cast<uint32_t>(first)));
                paintrow(y, first, true);
            } else {
                cmds.push_back(gfskip(static_cast<uint32_t>(between)));
                paintrow(y, 0, false);
            }
        }
        cur = y;
    }
    bytevector out;
    for (const bytevector &c : cmds) {
        out.insert(out.end(), c.begin(), c.end());
        // The last command gets its no-op too, so one also stands before eoc.
        if (noopbetween)
            out.push_back(gf::noop);
    }
    return out;
}

gfwriter::gfwriter(std::string_view comment, uint8_t id) {
    out_.u8(gf::pre);
    out_.u8(id);
    const std::string_view c = comment.substr(0, 255);
    out_.u8(static_cast<uint32_t>(c.size()));
    out_.str(c);
    // The first character's chunk starts right after the preamble.
    aftereoc_ = static_cast<int32_t>(out_.size());
}

size_t gfwriter::character(const gfcharacter &c) {
    const int32_t min_m = -c.hoff, max_n = c.voff;
    // Columns run from min_m to min_m + width, while rows include both ends. With hoff 2, voff 9
    // and a bitmap 5 wide and 10 high the box is -2, 3, 0, 9.
    const std::array<int32_t, 4> box = c.box.value_or(
        std::array<int32_t, 4>{min_m, min_m + c.bitmap.width, max_n - c.bitmap.height + 1, max_n});
    // Code 321 has residue 65 and so points back to an earlier character 65.
    const uint8_t residue = static_cast<uint8_t>(c.code & 255);
    const auto prev = laststart_.find(residue);
    const int32_t bp = c.backpointer.value_or(prev == laststart_.end() ? -1 : prev->second);

    const int32_t del_m = box[1] - box[0], del_n = box[3] - box[2];
    // boc1 has one byte for each field and no room for a back pointer, so a character with a
    // predecessor of the same residue needs the long form. A caller that forces boc1 gets the
    // fields cut to 8 bits.
    const bool boc1fits = c.code < 256 && bp == -1 && del_m >= 0 && del_m < 256 && box[1] >= 0 &&
                          box[1] < 256 && del_n >= 0 && del_n < 256 && box[3] >= 0 && box[3] < 256;
    const bool useboc1 = c.boc == gfboc::boc1 || (c.boc == gfboc::automatic && boc1fits);

    // Taken before eoc moves aftereoc_. chunk includes specials written since the last eoc and
    // goes into the pointers; start is the boc itself and goes to the caller.
    const int32_t chunk = aftereoc_;
    const size_t start = out_.size();
    if (useboc1) {
        out_.u8(gf::boc1);
        out_.u8(c.code);
        out_.u8(static_cast<uint32_t>(del_m));
        out_.u8(static_cast<uint32_t>(box[1]));
        out_.u8(static_cast<uint32_t>(del_n));
        out_.u8(static_cast<uint32_t>(box[3]));
    } else {
        out_.u8(gf::boc);
        out_.be(4, c.code);
        out_.sbe(4, bp);
        for (int32_t v : box)
            out_.sbe(4, v);
    }
    out_.raw(c.afterboc);
    out_.raw(c.commands ? *c.commands : gfcommands(c.bitmap, c.noopbetween));
    // Without eoc the mark stays put, so the next character's pointer names this same chunk.
    if (c.eoc) {
        out_.u8(gf::eoc);
        aftereoc_ = static_cast<int32_t>(out_.size());
    }

    // Metafont points back pointers and locators at the first byte after the previous eoc,
    // so that the specials written before a character go with it; gftype checks this.
    laststart_[residue] = chunk;
    // A later character with the same residue replaces the locator, which thus leads to the newest
    // one, and the back pointers lead on to the older ones.
    if (c.locator != gfloc::none)
        locs_[residue] = {chunk, c.dx, c.dy, c.tfm, c.locator};
    // Grows to the smallest box around all characters so far: the minima of the first and third
    // values, the maxima of the others.
    if (!box_)
        box_ = box;
    else
        *box_ = {std::min((*box_)[0], box[0]), std::max((*box_)[1], box[1]),
                 std::min((*box_)[2], box[2]), std::max((*box_)[3], box[3])};
    return start;
}

void gfwriter::special(std::string_view s) { out_.raw(gfspecial(s)); }
void gfwriter::yyy(uint32_t v) { out_.raw(gfyyy(v)); }
void gfwriter::noop() { out_.u8(gf::noop); }
void gfwriter::raw(const bytevector &b) { out_.raw(b); }

void gfwriter::post(const gfpost &p) {
    postpos_ = out_.size();
    out_.u8(gf::post);
    // The default is the byte after the last eoc, so specials that follow the final character lie
    // between it and post.
    out_.sbe(4, p.p.value_or(aftereoc_));
    out_.be(4, p.designsize);
    out_.be(4, p.checksum);
    // 0 stands for unset here, so a resolution of 0 cannot be written through this field.
    out_.be(4, p.hppp ? p.hppp : pppfromdpi(174));
    out_.be(4, p.vppp ? p.vppp : pppfromdpi(174));
    const std::array<int32_t, 4> box = p.box.value_or(box_.value_or(std::array<int32_t, 4>{}));
    for (int32_t v : box)
        out_.sbe(4, v);
    if (!p.locators)
        return;
    for (const auto &[code, l] : locs_) {
        if (p.noopbetweenlocators)
            noop();
        // The short locator has one byte for dm and none for dy, so dx must be a whole number of
        // pixels from 0 to 255. 0x50000 fits as 5, while 0x58000, or 5.5 pixels, takes the long
        // form.
        const bool whole = l.dy == 0 && l.dx >= 0 && (l.dx & 0xffff) == 0 && (l.dx >> 16) < 256;
        if (l.kind == gfloc::charloc0 || (l.kind == gfloc::automatic && whole))
            charloc0(code, static_cast<uint8_t>(l.dx >> 16), l.tfm, l.ptr);
        else
            charloc(code, l.dx, l.dy, l.tfm, l.ptr);
    }
}

void gfwriter::charloc(uint8_t c, int32_t dx, int32_t dy, int32_t tfm, int32_t ptr) {
    out_.u8(gf::charloc);
    out_.u8(c);
    out_.sbe(4, dx);
    out_.sbe(4, dy);
    out_.sbe(4, tfm);
    out_.sbe(4, ptr);
}

void gfwriter::charloc0(uint8_t c, uint8_t dm, int32_t tfm, int32_t ptr) {
    out_.u8(gf::charloc0);
    out_.u8(c);
    out_.u8(dm);
    out_.sbe(4, tfm);
    out_.sbe(4, ptr);
}

void gfwriter::postpost(const gfpostpost &pp) {
    if (!postpos_)
        post();
    // The offset of post, whether it was written just above or by an earlier call.
    const size_t q = postpos_.value_or(out_.size());
    postposttrailer(out_, pp.omitopcode, pp.q.value_or(static_cast<uint32_t>(q)), pp.id, pp.fill);
    postpostdone_ = true;
}

bytevector gfwriter::finish() {
    if (!postpos_)
        post();
    // postpost sets its flag, so calling it beforehand with overrides keeps a second trailer out.
    if (!postpostdone_)
        postpost();
    return out_.bytes();
}

} // namespace testlib
