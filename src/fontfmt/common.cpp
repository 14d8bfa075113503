/*
 * Recognizes a font file's format by its first bytes and supplies the checksum, width,
 * magnification and row-clearing steps that the format readers share.
 */
#include "fontfmt/common.h"

#include <cstring>

#include "driver/diag.h"
#include "fontfmt/fontfmt.h"

int rowwords = 0;

int fontformat(bytestream &s) {
    s.seek(0, SEEK_SET);
    const int b0 = s.getbyte();
    const int b1 = b0 == FONT_PRE ? s.getbyte() : -1;
    if (b0 == FONT_PRE && b1 == PK_ID)
        return FONT_PK;
    if (b0 == FONT_PRE && b1 == GF_ID)
        return FONT_GF;
    // The PXL id is a whole four-byte word that starts at the bytes already read, hence the
    // rewind.
    s.seek(0, SEEK_SET);
    return rdunsigned(s, 4) == PXL_ID ? FONT_PXL : -1;
}

void zerorow() { std::memset(rowbuf, 0, sizeof(uint32_t) * static_cast<size_t>(rowwords)); }

int32_t scaledwidth(int32_t scaledsize, int32_t tfm) {
    return trunc32(static_cast<double>(static_cast<uint32_t>(scaledsize)) * tfm / 1048576.0);
}

// hppp is pixels per point times 65536, and 361.35 is 5 * 72.27, so the result is five times the
// dots per inch: 300 gives 1500.
int32_t filemagof(int32_t hppp) { return trunc32(hppp * 361.34999999999997 / 65536 + 0.5); }

void checksumtest(const char *who, uint32_t filesum) {
    const font_entry *f = fontst.curfont;
    // A zero on either side counts as no checksum and is not compared.
    if (f->checksum == 0 || filesum == 0 || f->checksum == filesum)
        return;
    unsigned long a = filesum, b = f->checksum;
    warnmsg(fmtmsg("%s():  font [%s] has checksum = 10#%010lu [16#%08lx] [8#%011lo] different from "
                   "DVI checksum = 10#%010lu [16#%08lx] [8#%011lo].  TeX preloaded .fmt file is "
                   "probably out-of-date with respect to new fonts.",
                   who, f->filename.c_str(), a, a, a, b, b, b));
}
