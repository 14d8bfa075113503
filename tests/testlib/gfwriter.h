// Builds GF font files (id 131) from ASCII-art glyphs, for driver tests.
//
// Usage:
//   testlib::gfwriter gf;                                   // preamble
//   gf.character(testlib::gfchar('A', {".##.", "#..#"}, 0, 2, 1 << 19, 5));
//   testlib::bytevector file = gf.finish();                 // postamble and locators
//
// Rows are painted as Metafont does: paint commands per row, new_row_k when the next row
// follows at once and starts black within 164 columns, skip commands over blank rows, and eoc
// for the blank rows at the bottom. Characters whose codes agree modulo 256 are chained by
// their boc back pointers, and the locator names the last of them. Like Metafont, back
// pointers and locators point at a character's start: the first byte after the previous
// character's eoc (or after the preamble), so specials written before a character belong to
// it. With nothing between characters that is the boc itself.
#pragma once

#include "testlib/bytes.h"
#include "testlib/glyph.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testlib {

namespace gf {
constexpr uint8_t paint1 = 64, boc = 67, boc1 = 68, eoc = 69, skip0 = 70, skip1 = 71, newrow0 = 74,
                  xxx1 = 239, yyy = 243, noop = 244, charloc = 245, charloc0 = 246, pre = 247,
                  post = 248, postpost = 249, id = 131, fill = 223;
} // namespace gf

enum class gfboc {
    automatic, // boc1 when the code, box and back pointer fit it, else boc
    boc,       // always the 4-byte boc
    boc1       // always boc1; fields that do not fit are cut
};

enum class gfloc {
    automatic, // char_loc0 when dy = 0 and dx is a whole pixel count below 256, else char_loc
    charloc,   // always char_loc
    charloc0,  // always char_loc0 (dx cut to whole pixels)
    none       // no locator from this character
};

// One character.
struct gfcharacter {
    uint32_t code = 0;        // boc's cc; the locator uses code mod 256
    testlib::bitmap bitmap{}; // the glyph, row 0 at the top
    int32_t hoff = 0;         // min_m = -hoff: the left column is hoff columns left of the origin
    int32_t voff = 0;         // max_n = voff: the top row
    int32_t tfm = 0;          // TFM width for the locator, fix_word
    int32_t dx = 0;           // escapement, pixels x 2^16
    int32_t dy = 0;
    gfboc boc = gfboc::automatic;
    // The boc's min_m, max_m, min_n, max_n. Default: the bitmap's box as Metafont writes it,
    // min_m = -hoff, max_m = min_m + width (the right edge of the last column: GF tools
    // require max_m >= the column reached after painting, so a reader that takes
    // max_m - min_m + 1 columns sees one blank column more), max_n = voff and
    // min_n = max_n - height + 1. Painting always starts at -hoff / voff.
    std::optional<std::array<int32_t, 4>> box{};
    std::optional<int32_t> backpointer{}; // default: start of the previous character with
                                          // the same code mod 256, or -1
    gfloc locator = gfloc::automatic;
    bytevector afterboc{};                // raw bytes right after the boc (specials, no_op...)
    bool noopbetween = false;             // a no_op after every painting command
    std::optional<bytevector> commands{}; // hand-written commands between boc and eoc
    bool eoc = true;                      // false: leave out the eoc
};

// A character from ASCII art with the escapement dm in whole pixels.
gfcharacter gfchar(uint32_t code, const std::vector<std::string> &art, int32_t hoff, int32_t voff,
                   int32_t tfm, int32_t dm);

// The painting commands of a bitmap, as written between boc and eoc.
bytevector gfcommands(const bitmap &b, bool noopbetween = false);

// Single commands, for hand-written characters.
bytevector gfpaint(uint32_t d);           // paint_d (d < 64) or paint1..3
bytevector gfskip(uint32_t k);            // skip0 (k = 0) or skip1..3
bytevector gfnewrow(uint32_t k);          // new_row_k, k = 0..164
bytevector gfspecial(std::string_view s); // xxx1 (xxx4 for 256 bytes or more)
bytevector gfyyy(uint32_t v);
bytevector gfnoop();

// The postamble's header fields; unset ones take the value of the file written.
struct gfpost {
    uint32_t designsize = 10u << 20;
    uint32_t checksum = 0;
    uint32_t hppp = 0;          // 0: 174 dpi
    uint32_t vppp = 0;          // 0: 174 dpi
    std::optional<int32_t> p{}; // default: the byte after the last eoc (after the preamble if none)
    std::optional<std::array<int32_t, 4>> box{}; // min_m, max_m, min_n, max_n; default: union
    bool locators = true;                        // write the automatic locators
    bool noopbetweenlocators = false;            // a no_op before every locator
};

struct gfpostpost {
    std::optional<uint32_t> q{}; // default: offset of the post command
    uint8_t id = gf::id;
    int fill = -1;           // count of 223 bytes; -1: 4 to 7, to a multiple of 4
    bool omitopcode = false; // true: leave out the post_post byte itself
};

class gfwriter {
  public:
    // Starts a file and writes the preamble (pre, id, comment).
    explicit gfwriter(std::string_view comment = "testlib", uint8_t id = gf::id);

    // Writes a character (boc .. eoc); returns the offset of its boc. Its start, which the
    // pointers name, is the offset of the byte after the previous eoc: see offset() before
    // writing anything between characters.
    size_t character(const gfcharacter &c);
    // Commands between characters.
    void special(std::string_view s);
    void yyy(uint32_t v);
    void noop();
    void raw(const bytevector &b);
    void raw(std::initializer_list<uint8_t> b) { raw(bytevector(b)); }

    // post, its fields and (by default) the locators. More may follow through the next two.
    void post(const gfpost &p = {});
    void charloc(uint8_t c, int32_t dx, int32_t dy, int32_t tfm, int32_t ptr);
    void charloc0(uint8_t c, uint8_t dm, int32_t tfm, int32_t ptr);
    // post_post, q, id and the 223 bytes (writing the default post first when post() has not
    // been called).
    void postpost(const gfpostpost &pp = {});
    // Completes the file (post and/or post_post when not yet written) and returns it.
    bytevector finish();

    const bytevector &bytes() const { return out_.bytes(); }
    size_t offset() const { return out_.size(); }

  private:
    struct loc {
        int32_t ptr, dx, dy, tfm;
        gfloc kind;
    };
    bytesink out_;
    std::map<uint8_t, int32_t> laststart_; // by code mod 256, for the back pointers
    std::map<uint8_t, loc> locs_;
    int32_t aftereoc_ = 0; // the byte after the last eoc, or after the preamble
    std::optional<std::array<int32_t, 4>> box_{};
    std::optional<size_t> postpos_{};
    bool postpostdone_ = false;
};

} // namespace testlib
