/*
 * Writes each DVI command straight into one ByteSink and keeps the facts the postamble needs as it
 * goes: page offsets, push depth and first font definitions. Commands with a sized parameter go
 * through op_u or op_s, and their automatic forms only choose the width. post() turns the
 * collected facts into defaults, post_post() writes post() first if it is missing, and finish()
 * completes whichever of the two has not been written. Nesting and command order are not checked,
 * so ill-formed files can be built.
 */
#include "testlib/dviwriter.h"

#include <algorithm>
#include <stdexcept>

namespace testlib {

namespace {
void check_width(int n) {
    if (n < 1 || n > 4)
        throw std::invalid_argument("DVI parameter width must be 1..4");
}
} // namespace

DviWriter::DviWriter(const DviPre &pre) : pre_(pre) {
    if (pre.omit)
        return;
    out_.u8(dvi::pre);
    out_.u8(pre.id);
    out_.be(4, pre.num);
    out_.be(4, pre.den);
    out_.be(4, pre.mag);
    // The length field is one byte, so a longer comment is cut to match it.
    const std::string comment = pre.comment.substr(0, 255);
    out_.u8(static_cast<uint32_t>(comment.size()));
    out_.str(comment);
}

void DviWriter::op_u(uint8_t first, int n, uint32_t v) {
    // Checked before anything is written, so a bad width leaves the file unchanged. The opcodes of
    // a family are consecutive: put with n = 3 gives 133 + 3 - 1 = 135.
    check_width(n);
    out_.u8(first + n - 1);
    out_.be(n, v);
}

void DviWriter::op_s(uint8_t first, int n, int32_t v) {
    check_width(n);
    out_.u8(first + n - 1);
    out_.sbe(n, v);
}

void DviWriter::bop(const std::array<int32_t, 10> &counters, std::optional<int32_t> back) {
    // Read before this page's own offset joins the list, or the page would point back to itself.
    const int32_t prev = bops_.empty() ? -1 : bops_.back();
    bops_.push_back(static_cast<int32_t>(out_.size()));
    out_.u8(dvi::bop);
    for (int32_t c : counters)
        out_.sbe(4, c);
    out_.sbe(4, back.value_or(prev));
    // Depth starts afresh on each page; max_depth_ carries on over the whole file.
    depth_ = 0;
}

void DviWriter::eop() { out_.u8(dvi::eop); }

void DviWriter::set_char(uint32_t c) {
    if (c < 128)
        out_.u8(c);
    else
        set(unsigned_width(c), c);
}

void DviWriter::set(int n, uint32_t c) { op_u(dvi::set1, n, c); }

void DviWriter::set_rule(int32_t a, int32_t b) {
    out_.u8(dvi::set_rule);
    out_.sbe(4, a);
    out_.sbe(4, b);
}

void DviWriter::put(uint32_t c) { put(unsigned_width(c), c); }
void DviWriter::put(int n, uint32_t c) { op_u(dvi::put1, n, c); }

void DviWriter::put_rule(int32_t a, int32_t b) {
    out_.u8(dvi::put_rule);
    out_.sbe(4, a);
    out_.sbe(4, b);
}

void DviWriter::nop() { out_.u8(dvi::nop); }

void DviWriter::push() {
    out_.u8(dvi::push);
    max_depth_ = std::max(max_depth_, ++depth_);
}

void DviWriter::pop() {
    out_.u8(dvi::pop);
    // A surplus pop is still written, but must not take the count below zero and so understate
    // later depths.
    if (depth_ > 0)
        --depth_;
}

void DviWriter::right(int32_t b) { right(signed_width(b), b); }
void DviWriter::right(int n, int32_t b) { op_s(dvi::right1, n, b); }
void DviWriter::w0() { out_.u8(dvi::w0); }
void DviWriter::w(int32_t b) { w(signed_width(b), b); }
void DviWriter::w(int n, int32_t b) { op_s(dvi::w1, n, b); }
void DviWriter::x0() { out_.u8(dvi::x0); }
void DviWriter::x(int32_t b) { x(signed_width(b), b); }
void DviWriter::x(int n, int32_t b) { op_s(dvi::x1, n, b); }
void DviWriter::down(int32_t a) { down(signed_width(a), a); }
void DviWriter::down(int n, int32_t a) { op_s(dvi::down1, n, a); }
void DviWriter::y0() { out_.u8(dvi::y0); }
void DviWriter::y(int32_t a) { y(signed_width(a), a); }
void DviWriter::y(int n, int32_t a) { op_s(dvi::y1, n, a); }
void DviWriter::z0() { out_.u8(dvi::z0); }
void DviWriter::z(int32_t a) { z(signed_width(a), a); }
void DviWriter::z(int n, int32_t a) { op_s(dvi::z1, n, a); }

void DviWriter::fnt(uint32_t k) {
    if (k < 64)
        fnt_num(k);
    else
        fnt(unsigned_width(k), k);
}

void DviWriter::fnt_num(uint32_t k) {
    if (k >= 64)
        throw std::invalid_argument("fnt_num: k must be 0..63");
    out_.u8(dvi::fnt_num_0 + k);
}

void DviWriter::fnt(int n, uint32_t k) { op_u(dvi::fnt1, n, k); }

void DviWriter::fnt_def(const DviFont &f) {
    op_u(dvi::fnt_def1, f.width ? f.width : unsigned_width(f.k), f.k);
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
    // Only the first definition of a number is kept for the default postamble. Once post_pos_ is
    // set nothing is added, so the definitions post() writes through here are not collected again.
    const bool known =
        std::any_of(fonts_.begin(), fonts_.end(), [&](const DviFont &g) { return g.k == f.k; });
    if (!known && !post_pos_)
        fonts_.push_back(f);
}

void DviWriter::special(std::string_view s) { special(s.size() < 256 ? 1 : 4, s); }

// The length is cut to n bytes but s is written whole: 300 bytes with n = 1 give a length of 44.
void DviWriter::special(int n, std::string_view s) {
    op_u(dvi::xxx1, n, static_cast<uint32_t>(s.size()));
    out_.str(s);
}

// Commands written this way escape the bookkeeping, so a raw bop is missing from the default page
// count and back pointers.
void DviWriter::raw(const Bytes &b) { out_.raw(b); }

void DviWriter::post(const DviPost &p) {
    post_pos_ = out_.size();
    out_.u8(dvi::post);
    out_.sbe(4, p.p.value_or(bops_.empty() ? -1 : bops_.back()));
    out_.be(4, p.num.value_or(pre_.num));
    out_.be(4, p.den.value_or(pre_.den));
    out_.be(4, p.mag.value_or(pre_.mag));
    out_.be(4, p.l);
    out_.be(4, p.u);
    out_.be(2, p.max_stack.value_or(static_cast<uint16_t>(max_depth_)));
    out_.be(2, p.pages.value_or(static_cast<uint16_t>(bops_.size())));
    const std::vector<DviFont> defs = p.fonts.value_or(fonts_);
    for (const DviFont &f : defs)
        fnt_def(f);
}

void DviWriter::post_post(const DviPostPost &pp) {
    if (!post_pos_)
        post();
    const size_t q = post_pos_.value_or(out_.size());
    post_post_trailer(out_, pp.omit_opcode, pp.q.value_or(static_cast<uint32_t>(q)), pp.id,
                      pp.fill);
    post_post_done_ = true;
}

Bytes DviWriter::finish() {
    if (!post_pos_)
        post();
    if (!post_post_done_)
        post_post();
    return out_.bytes();
}

} // namespace testlib
