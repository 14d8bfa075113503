// PXL fonts: rasters stored as rows of 32-bit words, copied as they are.
#include <cstdio>

#include "driver/diag.h"
#include "fontfmt/common.h"
#include "fontfmt/fontfmt.h"

namespace {
constexpr long TRAILER = 20;
constexpr long DIRENTRY = 16;

int badpxl(const char *msg) {
    warnmsg(msg);
    return -1;
}
} // namespace

int readpxl() {
    bytestream &s = *fontst.fontstream;
    font_entry *f = fontst.curfont;
    if (s.seek(-TRAILER, SEEK_END) != 0)
        return badpxl("readpxl():  FSEEK() failed--PXL font file may be empty");
    long trailer = s.tell();
    uint32_t cs = rdunsigned(s, 4);
    checksumtest("readpxl", cs);
    f->filemag = static_cast<int32_t>(rdunsigned(s, 4));
    f->filedesign = static_cast<int32_t>(rdunsigned(s, 4));
    long dir = static_cast<long>(rdunsigned(s, 4)) * 4;
    if (s.seek(dir, SEEK_SET) != 0)
        return badpxl("readpxl():  FSEEK() did not find PXL font file character directory");
    // The directory holds the entries that end before the trailer: 128 in a
    // file of the published layout. Entries that would come from the trailer
    // or from beyond the end of the file stay empty, so that no raster is
    // ever read for them.
    for (int c = 0; c < 256; ++c) {
        if (dir + DIRENTRY * (c + 1) > trailer)
            break;
        char_entry &ce = f->chars[c];
        ce.wp = static_cast<int16_t>(rdunsigned(s, 2));
        ce.hp = static_cast<int16_t>(rdunsigned(s, 2));
        ce.xoffp = static_cast<int16_t>(rdsigned(s, 2));
        ce.yoffp = static_cast<int16_t>(rdsigned(s, 2));
        uint32_t ptr = rdunsigned(s, 4);
        ce.filepos = ptr > 0x1FFFFFFFu ? -1 : static_cast<int32_t>(ptr * 4);
        ce.tfmwidth = scaledwidth(f->scaledsize, rdsigned(s, 4));
        ce.pixwidth = trunc16(ce.tfmwidth * dviscale.conv + 0.5);
        ce.paintcount = 0;
        ce.raster = nullptr;
    }
    return 0;
}

int charpxl(int c, rowout_t out) {
    bytestream &s = *fontst.fontstream;
    const char_entry &ce = fontst.curfont->chars[c];
    if (ce.wp <= 0 || ce.hp <= 0)
        return 0;
    if (ce.filepos < 0)
        return badpxl("charpxl():  Requested character not found in PXL font file");
    if (s.seek(ce.filepos, SEEK_SET) != 0)
        return badpxl("charpxl():  FSEEK() failure for PXL font file character raster");
    if (!out)
        return 0;
    rowwords = (ce.wp + 31) / 32;
    if (rowwords > ROWBUFWORDS)
        return badpxl("charpxl():  PXL font file character is too wide for me");
    for (int r = 0; r < ce.hp; ++r) {
        for (int w = 0; w < rowwords; ++w)
            rowbuf[w] = rdunsigned(s, 4);
        // Past the end of the file every word reads as all ones: a raster the
        // end cuts short would print as black rows.
        if (s.pastend())
            return badpxl("charpxl():  PXL font file ends inside a character raster");
        out(c, r);
    }
    return 0;
}
