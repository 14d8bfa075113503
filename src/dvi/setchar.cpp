#include <cstdio>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"

static bool printable(int c) { return c >= 32 && c <= 126; }

void setchar(int c, bool move) {
    font_entry *f = fontst.curfont;
    // A page must select a font before its first character; a file that
    // does not is damaged.
    if (!f)
        fatalmsg(fmtmsg("setchar():  character %d set with no font selected", c));
    if (settings.tracebits & TRACE_SETCHAR) {
        char shown[8];
        if (printable(c))
            std::snprintf(shown, sizeof shown, "%c", c);
        else
            std::snprintf(shown, sizeof shown, "\\%03o", c);
        conline(fmtmsg("setchar('%s'<%d>) (hh,vv) = (%ld,%ld) font name <%s>", shown, c,
                       static_cast<long>(regs.hh), static_cast<long>(regs.vv), f->name.c_str()));
    }
    char_entry &ce = f->chars[c];
    // The test uses the reference point and the escapement, not the full
    // raster; dispchar drops whatever part still falls off the page.
    int16_t right = static_cast<int16_t>(regs.hh - ce.xoffp + ce.pixwidth);
    if (right >= 0 && right <= 1472 && regs.hh >= 0 && regs.vv <= 2016 && regs.vv >= 0) {
        xcp = regs.hh;
        ycp = static_cast<int16_t>(2016 - regs.vv);
        dispchar(c);
    } else if ((settings.tracebits & TRACE_OFFPAGE) && !settings.silent) {
        conline(fmtmsg("setchar(): Char %c [10#%3d 8#%03o 16#%02x] off page.",
                       printable(c) ? c : '?', c, c, c));
    }
    if (move) {
        // A character's advance is always a small movement.
        regs.h = static_cast<int32_t>(static_cast<uint32_t>(regs.h) +
                                      static_cast<uint32_t>(ce.tfmwidth));
        regs.hh = smallmove(regs.hh, ce.pixwidth, regs.h, dvi.xoffpx);
    }
}

void recordchar(int c, bool move) {
    font_entry *f = fontst.curfont;
    if (!f)
        return; // the first pass has stopped the run
    char_entry &ce = f->chars[c];
    int16_t right = static_cast<int16_t>(regs.hh - ce.xoffp + ce.pixwidth);
    if (right >= 0 && right <= 1472 && regs.hh >= 0 && regs.vv <= 2016 && regs.vv >= 0) {
        if (!ce.raster)
            loadchar(c);
        recordglyph(f, c, ce, regs.hh, regs.vv);
    }
    if (move) {
        regs.h = static_cast<int32_t>(static_cast<uint32_t>(regs.h) +
                                      static_cast<uint32_t>(ce.tfmwidth));
        regs.hh = smallmove(regs.hh, ce.pixwidth, regs.h, dvi.xoffpx);
    }
}
