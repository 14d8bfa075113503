// Builds PK font files (id 89) from ASCII-art glyphs, for driver tests.
//
// Usage:
//   testlib::pkwriter pk;                                  // preamble with default fields
//   pk.character(testlib::pkchar('A', {".##.", "#..#"}, 0, 2, 1 << 19, 5));
//   testlib::bytevector file = pk.finish();                // post and no_op padding
//
// Rasters are packed the way gftopk packs them: run counts with repeat counts for repeated
// rows, the dyn_f that gives the shortest packet, and the plain bitmap (dyn_f 14) when that is
// shorter. A character can also force the packet form, dyn_f, or bring its own nybbles.
#pragma once

#include "formats/pkformat.h"
#include "testlib/bytes.h"
#include "testlib/glyph.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testlib {

// Pixels per point times 2^16 for a resolution in dots per inch (the hppp/vppp fields of PK and
// GF files), rounded to the nearest integer.
uint32_t pppfromdpi(double dpi);

// The preamble fields.
struct pkpre {
    std::string comment = "testlib";
    uint32_t designsize = 10u << 20; // fix_word, 2^20 = 1 pt
    uint32_t checksum = 0;
    uint32_t hppp = pppfromdpi(174);
    uint32_t vppp = pppfromdpi(174);
    uint8_t id = PK_ID;
};

// Which header layout a packet uses.
enum class pkform {
    automatic,     // the shortest form that holds the fields, as gftopk chooses
    shortform,     // flag mod 8 = 0..3; fields that do not fit are cut
    extendedshort, // flag mod 8 = 4..6
    longform       // flag mod 8 = 7
};

// One character packet.
struct pkcharacter {
    uint32_t code = 0;        // cc; the long form can carry codes of 256 and more
    testlib::bitmap bitmap{}; // the glyph, row 0 at the top
    int32_t hoff = 0;         // columns from the left edge to the reference point
    int32_t voff = 0;         // rows from the top row down to the reference point's row
    int32_t tfm = 0;          // TFM width, fix_word relative to the design size
    int32_t dx = 0;           // escapement, pixels x 2^16 (short forms store dx / 2^16)
    int32_t dy = 0;           // long form only
    pkform form = pkform::automatic;
    int dyn_f = -1; // -1: best; 0..13: run counts with this dyn_f; 14: bitmap
    // Hand-written raster: nybbles 0..15, written high nybble first (an odd count gets a zero
    // nybble). Needs dyn_f 0..14; black_first gives the flag's first-run colour.
    std::optional<std::vector<uint8_t>> nybbles{};
    bool black_first = false;
    std::optional<bytevector> raster{};     // raw raster bytes, used as they are (with dyn_f)
    std::optional<uint32_t> width{};        // header w (default: the bitmap's)
    std::optional<uint32_t> height{};       // header h (default: the bitmap's)
    std::optional<uint32_t> packetlength{}; // override of the computed packet length
};

// A packet from ASCII art with the escapement dm in whole pixels.
pkcharacter pkchar(uint32_t code, const std::vector<std::string> &art, int32_t hoff, int32_t voff,
                   int32_t tfm, int32_t dm);

// A w x h packet whose raster is the hand-written nybbles (dyn_f and first-run colour as
// given), reference point at the top-left pixel, escapement w + 2 pixels (tfm is its TFM width).
pkcharacter pknybbleschar(uint32_t code, int w, int h, int dyn_f, bool black_first,
                          std::vector<uint8_t> nybbles, int32_t tfm);

// A packed raster: the flag's dyn_f and first-run colour, and the raster bytes.
struct pkraster {
    int dyn_f = 14;
    bool black_first = false;
    bytevector bytes{};
};

// Packs a bitmap. dyn_f -1 chooses as gftopk does (the largest dyn_f of the shortest run
// encoding, or the bitmap when that is shorter); 0..13 forces run counts, 14 the bitmap.
pkraster pkpack(const bitmap &b, int dyn_f = -1);

// The nybbles of a packed number (a run count) for the given dyn_f (0..13), n >= 1.
std::vector<uint8_t> pkpackednumber(uint32_t n, int dyn_f);

// Nybbles to bytes, high nybble first, a zero nybble added to an odd count.
bytevector pknybblestobytes(const std::vector<uint8_t> &nybbles);

// pktype's worked example, which its documentation packs by hand: amr10's
// character 4, a capital Xi of 20 x 29 pixels, and its run counts with dyn_f
// 8 starting black in 18 bytes.
extern const std::vector<std::string> pktypexi;
extern const bytevector pktypexibytes;

class pkwriter {
  public:
    // Starts a file and writes its preamble.
    explicit pkwriter(const pkpre &pre = {});

    // Writes a character packet; returns the offset of its flag byte.
    size_t character(const pkcharacter &c);
    // xxx1 (xxx4 for 256 bytes or more) with the bytes of s.
    void special(std::string_view s);
    // xxxN with an n-byte length field.
    void special(int n, std::string_view s);
    // yyy with a 4-byte value.
    void yyy(uint32_t v);
    void noop();
    // Raw bytes at the current place.
    void raw(const bytevector &b);
    void raw(std::initializer_list<uint8_t> b) { raw(bytevector(b)); }

    // Writes post and, when pad is set, no_op bytes up to a multiple of 4; returns the file.
    bytevector finish(bool pad = true);

    // The bytes written so far.
    const bytevector &bytes() const { return out_.bytes(); }
    size_t offset() const { return out_.size(); }

  private:
    bytesink out_;
};

} // namespace testlib
