// Builds DVI files (format 2) command by command, for driver tests.
//
// Usage:
//   testlib::dviwriter d;                       // writes the preamble
//   d.fntdef({.k = 0, .name = "cmr10"});      // 10 pt cmr10
//   d.bop(); d.fnt(0); d.setchar('A'); d.eop();
//   testlib::bytevector file = d.finish();      // postamble with all pointers filled in
//
// Every command with a parameter has an automatic form, which picks the shortest opcode of its
// family, and an explicit form taking the parameter width n (1..4); with the explicit form a
// value that does not fit is cut to n bytes. Pointers, page count and stack depth are computed,
// and each can be overridden to make damaged files.
#pragma once

#include "testlib/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testlib {

// The DVI opcodes used by the writer.
namespace dvi {
constexpr uint8_t set1 = 128, setrule = 132, put1 = 133, putrule = 137, nop = 138, bop = 139,
                  eop = 140, push = 141, pop = 142, right1 = 143, w0 = 147, w1 = 148, x0 = 152,
                  x1 = 153, down1 = 157, y0 = 161, y1 = 162, z0 = 166, z1 = 167, fntnum0 = 171,
                  fnt1 = 235, xxx1 = 239, fntdef1 = 243, pre = 247, post = 248, postpost = 249;
constexpr uint8_t id = 2, fill = 223;
// TeX's usual units: num / den makes one DVI unit a scaled point (2^-16 pt).
constexpr uint32_t texnum = 25400000, texden = 473628672;
} // namespace dvi

// A font definition (fnt_def1..4), in a page or in the postamble.
struct dvifont {
    uint32_t k = 0;              // font number
    uint32_t checksum = 0;       // 0: no checksum test
    uint32_t scaled = 10u << 16; // scaled size s, DVI units (10 pt with TeX's units)
    uint32_t design = 10u << 16; // design size d
    std::string area{};          // directory part of the name, usually empty
    std::string name = "cmr10";  // font name
    int width = 0;               // bytes of k: 1..4, 0 = as few as k needs
};

// The preamble.
struct dvipre {
    uint32_t num = dvi::texnum;
    uint32_t den = dvi::texden;
    uint32_t mag = 1000;
    std::string comment = " testlib";
    uint8_t id = dvi::id;
    bool omit = false; // true: write no preamble at all
};

// The post command and the fields after it. Unset fields take the value of the file written.
struct dvipost {
    std::optional<int32_t> p{};    // last bop (default: offset of the last bop, or -1)
    std::optional<uint32_t> num{}; // default: the preamble's num, den and mag
    std::optional<uint32_t> den{};
    std::optional<uint32_t> mag{};
    // Height plus depth of the tallest page and width of the widest (default: a US letter page
    // in scaled points, which keeps dvitype from warning about positions on ordinary pages).
    uint32_t l = 52099153;
    uint32_t u = 40254031;
    std::optional<uint16_t> maxstack{}; // default: deepest push nesting seen on any page
    std::optional<uint16_t> pages{};    // default: number of bop commands written
    // Font definitions written right after the header (default: every font defined so far, once
    // each, in order of first definition). More can follow through fntdef(), nop() or raw().
    std::optional<std::vector<dvifont>> fonts{};
};

// The post_post command and the end of the file.
struct dvipostpost {
    std::optional<uint32_t> q{}; // default: offset of the post command
    uint8_t id = dvi::id;        // format identifier
    int fill = 4;                // number of 223 bytes at the end; -1: 4 to 7, as TeX writes
                                 // them, to make the length a multiple of 4
    bool omitopcode = false;     // true: leave out the post_post byte itself
};

class dviwriter {
  public:
    // Starts a file and writes its preamble.
    explicit dviwriter(const dvipre &pre = {});

    // --- pages ---
    // bop with the ten counters; the back pointer is the previous bop's offset (-1 for the first
    // page) unless given.
    void bop(const std::array<int32_t, 10> &counters = {}, std::optional<int32_t> back = {});
    // bop with \count0 = c0 and the other counters 0.
    void bop(int32_t c0) { bop({c0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    void eop();

    // --- characters and rules ---
    // set_char_c for c < 128, otherwise set1..set4 (the shortest that holds c).
    void setchar(uint32_t c);
    // setN (n = 1..4) with code c.
    void set(int n, uint32_t c);
    void setrule(int32_t a, int32_t b); // a = height, b = width
    // put1..put4, the shortest that holds c.
    void put(uint32_t c);
    void put(int n, uint32_t c);
    void putrule(int32_t a, int32_t b);

    // --- stack and no-op ---
    void nop();
    void push();
    void pop();

    // --- movement; the automatic forms choose the shortest signed width ---
    void right(int32_t b);
    void right(int n, int32_t b);
    void w0();
    void w(int32_t b);
    void w(int n, int32_t b);
    void x0();
    void x(int32_t b);
    void x(int n, int32_t b);
    void down(int32_t a);
    void down(int n, int32_t a);
    void y0();
    void y(int32_t a);
    void y(int n, int32_t a);
    void z0();
    void z(int32_t a);
    void z(int n, int32_t a);

    // --- fonts ---
    // fnt_num_k for k < 64, otherwise fnt1..fnt4.
    void fnt(uint32_t k);
    // fnt_num_k, k = 0..63.
    void fntnum(uint32_t k);
    void fnt(int n, uint32_t k);
    // A font definition at the current place (in a page, before the first page, or among the
    // postamble's definitions). It is remembered for the default postamble.
    void fntdef(const dvifont &f);

    // --- specials ---
    // xxx1 (xxx4 when s has 256 bytes or more) with the bytes of s.
    void special(std::string_view s);
    // xxxN with an n-byte length field.
    void special(int n, std::string_view s);

    // Raw bytes, for anything the commands above cannot say.
    void raw(const bytevector &b);
    void raw(std::initializer_list<uint8_t> b) { raw(bytevector(b)); }

    // --- postamble ---
    // post, its fields and its font definitions.
    void post(const dvipost &p = {});
    // post_post, q, the identifier and the 223 bytes (writing the default post first when
    // post() has not been called).
    void postpost(const dvipostpost &pp = {});
    // Completes the file (post and/or post_post when not yet written) and returns it.
    bytevector finish();

    // The bytes written so far, without completing anything.
    const bytevector &bytes() const { return out_.bytes(); }
    // Offset of the next byte to be written.
    size_t offset() const { return out_.size(); }
    // Offsets of the bop commands written, in order.
    const std::vector<int32_t> &bops() const { return bops_; }
    // Offset of the post command, once written.
    std::optional<size_t> postoffset() const { return postpos_; }

  private:
    void opu(uint8_t first, int n, uint32_t v); // opcode family with an unsigned parameter
    void ops(uint8_t first, int n, int32_t v);  // opcode family with a signed parameter

    bytesink out_;
    dvipre pre_;
    std::vector<int32_t> bops_{};
    std::vector<dvifont> fonts_{};
    int depth_ = 0;
    int maxdepth_ = 0;
    std::optional<size_t> postpos_{};
    bool postpostdone_ = false;
};

} // namespace testlib
