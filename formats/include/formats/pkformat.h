// PK font files (format id 89): the commands between the character packets,
// the flag byte that opens a packet, and the three forms of a packet's
// header. Bytes 247..255 other than pre are undefined.
#pragma once

enum : int {
    PK_XXX1 = 240, // PK_XXX1..PK_XXX4: a special with a 1..4-byte length
    PK_XXX4 = 243,
    PK_YYY = 244,
    PK_POST = 245,
    PK_NO_OP = 246,
    PK_PRE = 247,
};

// The identification byte after pre.
inline constexpr int PK_ID = 89;

// A byte below PK_XXX1 is the flag byte of a character packet: dyn_f in the
// high nybble (0..13 run counts, PK_BITMAP a plain bitmap), the colour of the
// first run in bit 3 (set: black), the form of the header in the low three
// bits (0..3 short, 4..6 extended short, 7 long).
inline constexpr int PK_BITMAP = 14;
inline constexpr int pkdynf(int flag) { return flag >> 4 & 15; }
inline constexpr bool pkblackfirst(int flag) { return (flag & 8) != 0; }

// A header form: the bytes of each field, in the order they are written.
// The short forms keep the two high bits of the packet length in the flag
// byte, carry the escapement dx as whole pixels and have no dy; the long
// form carries dx x 2^16 and dy. The packet length counts the bytes after
// the code: the rest of the header and the raster.
struct pkheaderform {
    int flagbits; // the form's low bits of the flag byte (the short forms add the length's)
    int length;   // packet length, below the flag's two bits in the short forms
    int code;
    int tfm;        // unsigned in the short forms
    int escapement; // dx: whole pixels (unsigned) in the short forms, x 2^16 in the long one
    int dy;         // 0: the form has none
    int box;        // each of w, h, hoff, voff

    constexpr bool longform() const { return flagbits == 7; }
    // The header's bytes after the code.
    constexpr int aftercode() const { return tfm + escapement + dy + 4 * box; }
};

inline constexpr pkheaderform PK_SHORT{0, 1, 1, 3, 1, 0, 1};
inline constexpr pkheaderform PK_EXTENDED{4, 2, 1, 3, 2, 0, 2};
inline constexpr pkheaderform PK_LONG{7, 4, 4, 4, 4, 4, 4};

// The form a flag byte announces.
inline constexpr const pkheaderform &pkheaderof(int flag) {
    return (flag & 7) < 4 ? PK_SHORT : (flag & 7) < 7 ? PK_EXTENDED : PK_LONG;
}
