/*
 * Turns calls into DVI bytes, appended to one sink in call order, while keeping the facts the
 * postamble needs: bop offsets, fonts defined, deepest nesting and the preamble's units. Page
 * commands go through opu or ops, which derive the opcode from the parameter width. post writes
 * those facts out, postpost adds the trailer, and finish supplies whichever of the two has not
 * been called. The order of commands is not checked, so a caller can build files that break the
 * format.
 */
#include "testlib/dviwriter.h"

#include <algorithm>
#include <stdexcept>

namespace testlib {

namespace {
void checkwidth(int n) {
    if (n < 1 || n > 4)
        throw std::invalid_argument("DVI parameter width must be 1..4");
}
} // namespace

// pre is kept even when nothing is written, because post takes its default num, den and mag from
// it.
dviwriter::dviwriter(const dvipre &pre) : pre_(pre) {
    if (pre.omit)
        return;
    out_.u8(dvi::pre);
    out_.u8(pre.id);
    out_.be(4, pre.num);
    out_.be(4, pre.den);
    out_.be(4, pre.mag);
    const std::string comment = pre.comment.substr(0, 255);
    out_.u8(static_cast<uint32_t>(comment.size()));
    out_.str(comment);
}

// The opcodes of a family are consecutive, so the width selects one: set1 is 128, and n = 3 gives
// 130. The width is checked before the first byte goes out, so a refused call leaves the file
// unchanged.
void dviwriter::opu(uint8_t first, int n, uint32_t v) {
    checkwidth(n);
    out_.u8(first + n - 1);
    out_.be(n, v);
}

void dviwriter::ops(uint8_t first, int n, int32_t v) {
    checkwidth(n);
    out_.u8(first + n - 1);
    out_.sbe(n, v);
}

void dviwriter::bop(const std::array<int32_t, 10> &counters, std::optional<int32_t> back) {
    // Read before this page's own offset is added, or the page would point back at itself.
    const int32_t prev = bops_.empty() ? -1 : bops_.back();
    bops_.push_back(static_cast<int32_t>(out_.size()));
    out_.u8(dvi::bop);
    for (int32_t c : counters)
        out_.sbe(4, c);
    out_.sbe(4, back.value_or(prev));
    // Nesting is counted per page; maxdepth_ keeps the deepest value over the whole file.
    depth_ = 0;
}

void dviwriter::eop() { out_.u8(dvi::eop); }

void dviwriter::setchar(uint32_t c) {
    if (c < 128)
        out_.u8(c);
    else
        set(unsignedwidth(c), c);
}

void dviwriter::set(int n, uint32_t c) { opu(dvi::set1, n, c); }

void dviwriter::setrule(int32_t a, int32_t b) {
    out_.u8(dvi::setrule);
    out_.sbe(4, a);
    out_.sbe(4, b);
}

void dviwriter::put(uint32_t c) { put(unsignedwidth(c), c); }
void dviwriter::put(int n, uint32_t c) { opu(dvi::put1, n, c); }

void dviwriter::putrule(int32_t a, int32_t b) {
    out_.u8(dvi::putrule);
    out_.sbe(4, a);
    out_.sbe(4, b);
}

void dviwriter::nop() { out_.u8(dvi::nop); }

void dviwriter::push() {
    out_.u8(dvi::push);
    maxdepth_ = std::max(maxdepth_, ++depth_);
}

void dviwriter::pop() {
    out_.u8(dvi::pop);
    // A surplus pop is still written, but the count stays at 0 so that later pushes are measured
    // correctly.
    if (depth_ > 0)
        --depth_;
}

void dviwriter::right(int32_t b) { right(signedwidth(b), b); }
void dviwriter::right(int n, int32_t b) { ops(dvi::right1, n, b); }
void dviwriter::w0() { out_.u8(dvi::w0); }
void dviwriter::w(int32_t b) { w(signedwidth(b), b); }
void dviwriter::w(int n, int32_t b) { ops(dvi::w1, n, b); }
void dviwriter::x0() { out_.u8(dvi::x0); }
void dviwriter::x(int32_t b) { x(signedwidth(b), b); }
void dviwriter::x(int n, int32_t b) { ops(dvi::x1, n, b); }
void dviwriter::down(int32_t a) { down(signedwidth(a), a); }
void dviwriter::down(int n, int32_t a) { ops(dvi::down1, n, a); }
void dviwriter::y0() { out_.u8(dvi::y0); }
void dviwriter::y(int32_t a) { y(signedwidth(a), a); }
void dviwriter::y(int n, int32_t a) { ops(dvi::y1, n, a); }
void dviwriter::z0() { out_.u8(dvi::z0); }
void dviwriter::z(int32_t a) { z(signedwidth(a), a); }
void dviwriter::z(int n, int32_t a) { ops(dvi::z1, n, a); }

void dviwriter::fnt(uint32_t k) {
    if (k < 64)
        fntnum(k);
    else
        fnt(unsignedwidth(k), k);
}

void dviwriter::fntnum(uint32_t k) {
    if (k >= 64)
        throw std::invalid_argument("fnt_num: k must be 0..63");
    out_.u8(dvi::fntnum0 + k);
}

void dviwriter::fnt(int n, uint32_t k) { opu(dvi::fnt1, n, k); }

void dviwriter::fntdef(const dvifont &f) {
    // A width of 0 asks for the shortest form: k = 300 takes two bytes, hence fnt_def2.
    opu(dvi::fntdef1, f.width ? f.width : unsignedwidth(f.k), f.k);
    out_.be(4, f.checksum);
    out_.be(4, f.scaled);
    out_.be(4, f.design);
    // The length bytes are cut to 8 bits with the names, so an over-long name still makes a
    // consistent (if truncated) definition.
    const std::string area = f.area.substr(0, 255), name = f.name.substr(0, 255);
    out_.u8(static_cast<uint32_t>(area.size()));
    out_.u8(static_cast<uint32_t>(name.size()));
    out_.str(area);
    out_.str(name);
    // The first definition of a number is the one remembered; a later one with the same k is
    // written but does not replace it. Once post has begun nothing is added, so definitions in the
    // postamble do not feed back into fonts_.
    const bool known =
        std::any_of(fonts_.begin(), fonts_.end(), [&](const dvifont &g) { return g.k == f.k; });
    if (!known && !postpos_)
        fonts_.push_back(f);
}

// One length byte reaches 255, so a string of 256 bytes goes straight to the four-byte form.
void dviwriter::special(std::string_view s) { special(s.size() < 256 ? 1 : 4, s); }

void dviwriter::special(int n, std::string_view s) {
    opu(dvi::xxx1, n, static_cast<uint32_t>(s.size()));
    out_.str(s);
}

void dviwriter::raw(const bytevector &b) { out_.raw(b); }

void dviwriter::post(const dvipost &p) {
    // Must be set before the opcode is written, as it is the offset q points to, and before the
    // fntdef calls below, which test it.
    postpos_ = out_.size();
    out_.u8(dvi::post);
    // With no pages there is no bop to point at, and -1 is written.
    out_.sbe(4, p.p.value_or(bops_.empty() ? -1 : bops_.back()));
    out_.be(4, p.num.value_or(pre_.num));
    out_.be(4, p.den.value_or(pre_.den));
    out_.be(4, p.mag.value_or(pre_.mag));
    out_.be(4, p.l);
    out_.be(4, p.u);
    out_.be(2, p.maxstack.value_or(static_cast<uint16_t>(maxdepth_)));
    out_.be(2, p.pages.value_or(static_cast<uint16_t>(bops_.size())));
    const std::vector<dvifont> defs = p.fonts.value_or(fonts_);
    for (const dvifont &f : defs)
        fntdef(f);
}

void dviwriter::postpost(const dvipostpost &pp) {
    // A default post comes first if there is none, so q has an offset to name.
    if (!postpos_)
        post();
    const size_t q = postpos_.value_or(out_.size());
    postposttrailer(out_, pp.omitopcode, pp.q.value_or(static_cast<uint32_t>(q)), pp.id, pp.fill);
    postpostdone_ = true;
}

// The two flags keep parts already written from being written twice, so a second call returns the
// same bytes.
bytevector dviwriter::finish() {
    if (!postpos_)
        post();
    if (!postpostdone_)
        postpost();
    return out_.bytes();
}

} // namespace testlib
