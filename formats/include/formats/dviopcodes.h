// The commands of DVI format 2, by their first byte; a range such as
// SET1..SET4 takes 1 to 4 parameter bytes. Bytes 0..127 set that character,
// 250..255 are undefined.
#pragma once

enum : int {
    SET1 = 128,
    SET4 = 131,
    SET_RULE = 132,
    PUT1 = 133,
    PUT4 = 136,
    PUT_RULE = 137,
    NOP = 138,
    BOP = 139,
    EOP = 140,
    PUSH = 141,
    POP = 142,
    RIGHT1 = 143,
    RIGHT4 = 146,
    W0 = 147,
    W1 = 148,
    W4 = 151,
    X0 = 152,
    X1 = 153,
    X4 = 156,
    DOWN1 = 157,
    DOWN4 = 160,
    Y0 = 161,
    Y1 = 162,
    Y4 = 165,
    Z0 = 166,
    Z1 = 167,
    Z4 = 170,
    FNT_NUM_0 = 171,
    FNT_NUM_63 = 234,
    FNT1 = 235,
    FNT4 = 238,
    XXX1 = 239,
    XXX4 = 242,
    FNT_DEF1 = 243,
    FNT_DEF4 = 246,
    PRE = 247,
    POST = 248,
    POST_POST = 249,
};

// The identification byte of the preamble and the postamble: format 2.
inline constexpr int DVI_ID = 2;
// The fill byte after the postamble's identification byte.
inline constexpr int DVI_FILL = 223;
