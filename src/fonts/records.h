// The font and character records, the state of the current font and the
// scale of the DVI file: plain data that every layer may read (the font
// readers fill the records, the interpreter and the painter read them).
// Nothing here but the data; fonts/fonts.h has the routines.
#pragma once

#include <cstdint>
#include <string>

class bytestream;

inline constexpr int MAXFONTFILES = 5;
inline constexpr int ROWBUFWORDS = 63; // one raster row of up to 2016 pixels
// Largest raster one character may have; larger ones are refused and stay
// blank. 2016 x 2016 pixels fit with room to spare.
inline constexpr uint32_t MAXRASTERWORDS = 63 * 2100;
// Raster memory of one DVI file, in words (256 MiB). Real documents use a
// few megabytes; a damaged font can announce 135 MB of empty rasters, and
// a DVI file can define it again and again. Past this budget a raster counts
// as one that cannot be allocated, so the run ends with the message for
// exhausted memory instead of the system stopping it.
inline constexpr uint32_t MAXRASTERTOTAL = 64u << 20;
// Bytes a font file may have, the raster budget of a whole DVI file. A
// font's rasters are at most 256 characters of MAXRASTERWORDS (135 MB in
// memory), and a file stores them packed (PK, GF) or as the same words
// (PXL), so a larger file holds more than could ever be painted from it.
// The readers pass over the whole of a file (PK) or, with -a, read it
// whole into memory, so a larger one is refused before either.
inline constexpr long MAXFONTFILE = 256L << 20;
// Font records one DVI file may define: TeX Live's TeX holds at most 9000
// fonts. Past it a record counts as one that cannot be allocated.
inline constexpr int MAXFONTS = 9000;

struct char_entry {
    int16_t wp = 0;    // raster width in pixels
    int16_t hp = 0;    // raster height in pixels
    int16_t xoffp = 0; // columns from the raster's left edge to the reference point
    int16_t yoffp = 0; // rows from the raster's top row down to the reference point
    int32_t filepos = -1;
    int32_t tfmwidth = 0; // DVI units
    int32_t dx = 0;       // escapement, 1/65536 pixel
    int32_t dy = 0;
    int16_t pixwidth = 0; // escapement in whole pixels
    int16_t paintcount = 0;
    uint32_t *raster = nullptr; // hp rows of (wp + 31) / 32 words, top row first
};

struct font_entry;
using charproc_t = int (*)(int c, void (*out)(int c, int r));

// What tells one font file from another: a file made or replaced under a
// name since it was read differs in one of these.
struct file_identity {
    bool known = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0;
    bool operator==(const file_identity &) const = default;
};

struct font_entry {
    font_entry *next = nullptr;
    charproc_t charproc = nullptr;
    bytestream *fp = nullptr;
    int32_t fontnum = 0;
    uint32_t checksum = 0;
    int32_t designsize = 0;
    int32_t scaledsize = 0;
    int32_t fontspace = 0;
    int32_t fontmag = 0;
    int32_t filemag = 0;
    int32_t filedesign = 0;
    int32_t hppp = 0;
    int32_t vppp = 0;
    int32_t min_m = 0, max_m = 0, min_n = 0, max_n = 0;
    uint8_t fonttype = 0; // 0 GF, 1 PK, 2 PXL
    uint8_t arealen = 0;
    uint8_t namelen = 0;
    std::string name;     // area followed by name, as the definition gives them
    std::string filename; // the font file opened, empty while none; for messages
    file_identity fileid; // the file whose directory was read, once one was
    char_entry chars[256];
};

struct font_state {
    font_entry *fonthead = nullptr;
    font_entry *curfont = nullptr;
    bytestream *fontstream = nullptr;
    font_entry *filefont = nullptr;
    uint32_t rasterused = 0;
    int nfonts = 0; // font records of this DVI file
    int16_t nfontopen = 0;
    // Format precedence from the font list: -1 when not named.
    int16_t gfrank = 1, pkrank = 0, pxlrank = 2; // as "PK-GF-PXL" gives them
};
extern font_state fontst;

// The row buffer shared by the format readers and putrow.
extern uint32_t rowbuf[ROWBUFWORDS];

// The scale of the DVI file being read, from its postamble (readpost in
// dvi/postamble.cpp sets it): the interpreter turns DVI units into pixels
// with it, the font code computes font magnifications and PXL escapements.
struct dvi_scale {
    double conv = 0.0;      // pixels per DVI unit
    uint32_t dvimag = 1000; // the file's magnification
};
extern dvi_scale dviscale;
