// Opening font files: at most MAXFONTFILES at once, the least used closed
// first; the search over neighbouring legal magnifications; recognition of
// the file format.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "driver/diag.h"
#include "driver/settings.h"
#include "fontfmt/fontfmt.h"
#include "fonts/fonts.h"
#include "fonts/fontsearch.h"
#include "fonts/magtable.h"
#include "fonts/openfont.h"

namespace {
// usecount grows by one with each openfont call that settles on this slot and restarts when the
// slot gets another file; the smallest count decides which file is closed.
struct fileslot {
    bytestream *stream = nullptr;
    int16_t usecount = 0;
};
// Slots 1..MAXFONTFILES; slots 1..nfontopen hold exactly the open files.
fileslot fileslots[MAXFONTFILES + 1];

// Null is accepted, so closefontfiles can pass empty slots.
void closestream(bytestream *s) {
    if (!s)
        return;
    freefbuf(s);
    delete s;
}

// Returns the first of names that opens, and the caller then owns the stream. When none opens, the
// unique_ptr frees it and f->filename stays as it was.
bytestream *tryopen(const std::vector<std::string> &names, font_entry *f) {
    auto s = std::make_unique<bytestream>();
    for (const std::string &n : names) {
        bool ok = s->open(n);
        opentrace(ok ? s.get() : nullptr, n.c_str(), "rb");
        if (ok) {
            f->filename = n;
            return s.release();
        }
    }
    return nullptr;
}

void bufferfont(bytestream *s, font_entry *f) {
    long size = s->size();
    const void *old = s; // the stream object stands for its own buffer here
    // The size was checked at the open; a file grown since counts as one
    // that no buffer can be allocated for.
    long got = size <= MAXFONTFILE ? s->bufferwhole(size) : -1;
    if (!(settings.tracebits & TRACE_FONTBUF))
        return;
    // The blank line goes out with the message, in one write.
    std::string head = std::string("\r\n") +
                       fmtmsg("openfont(): Font file %d [%s] ", s->handle(), f->filename.c_str());
    if (got < 0)
        conline((head + "cannot callocate buffer for entire file").c_str());
    else
        conline((head + fmtmsg("buffer length 0x%lx\told buffer at 0x%lx\tnew buffer at 0x%lx",
                               static_cast<unsigned long>(size),
                               got == size
                                   ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(old))
                                   : 0ul,
                               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(
                                   got == size ? s->bufaddr() : static_cast<const void *>(s)))))
                    .c_str());
}

// Truncation toward zero into an unsigned 32-bit magnification number;
// absurd sizes from a damaged definition are clamped first.
file_identity identityof(const bytestream &s) {
    file_identity id;
    struct stat st;
    if (s.handle() >= 0 && fstat(s.handle(), &st) == 0) {
        id.known = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return id;
}

// A font's file reopened after it was closed to make room must be the file
// whose directory was read: its characters are found at that file's
// offsets. The search may find another one now (a file made meanwhile for
// the exact size); then the file read is opened again by its name. A file
// replaced under that name ends the run rather than mix two files.
bytestream *samefile(bytestream *found, font_entry *f, const std::string &readname) {
    if (!f->fileid.known) {
        f->fileid = identityof(*found);
        return found;
    }
    if (identityof(*found) == f->fileid)
        return found;
    closestream(found);
    bytestream *s = tryopen({readname}, f);
    if (s && identityof(*s) == f->fileid)
        return s;
    closestream(s);
    f->filename = readname;
    fatalmsg(
        fmtmsg("openfont():  Font file [%s] was replaced while the run used it", readname.c_str()));
}

// Truncation toward zero into an unsigned 32-bit magnification number;
// absurd sizes from a damaged definition are clamped first.
uint32_t magof(double x) {
    // NaN fails every comparison below and would reach the cast, which is undefined for it.
    if (std::isnan(x))
        return 0;
    if (x >= 4294967295.0)
        return UINT32_MAX;
    if (x <= -2147483648.0)
        return static_cast<uint32_t>(INT32_MIN);
    // The step through int64_t keeps negative values defined: -2.7 is cut to -2 and wraps to
    // 4294967294.
    return static_cast<uint32_t>(static_cast<int64_t>(x));
}
} // namespace

void freefbuf(bytestream *s) {
    if (settings.fontbuffer && s && s->buffered())
        s->unbuffer();
}

void openfont(const std::string &name) {
    font_entry *f = fontst.curfont;
    if (fontst.filefont && fontst.filefont == f)
        return;
    int slot = 0;
    if (f->fp) {
        for (int i = 1; i <= fontst.nfontopen; ++i)
            if (fileslots[i].stream == f->fp) {
                slot = i;
                break;
            }
    }
    if (slot) {
        fontst.fontstream = f->fp;
    } else {
        if (fontst.nfontopen < MAXFONTFILES) {
            slot = ++fontst.nfontopen;
        } else {
            slot = 1;
            for (int i = 2; i <= MAXFONTFILES; ++i)
                if (fileslots[i].usecount < fileslots[slot].usecount)
                    slot = i;
            bytestream *old = fileslots[slot].stream;
            for (font_entry *g = fontst.fonthead; g; g = g->next)
                if (g->fp == old) {
                    g->fp = nullptr;
                    break;
                }
            closestream(old);
            fileslots[slot] = {};
        }
        const std::string readname = f->filename;
        nearmag(static_cast<uint32_t>(f->fontmag));
        int b = magindex;
        fontst.fontstream = nullptr;
        const std::string &prefix = f->arealen > 0 ? std::string() : settings.texfonts;
        // Nearest legal magnifications first, the lower one first at each distance.
        for (int d = 0; d < NMAGS && !fontst.fontstream; ++d) {
            const int cands[2] = {b - d, b + d};
            for (int k = 0; k < (d == 0 ? 1 : 2) && !fontst.fontstream; ++k) {
                int i = cands[k];
                if (i < 0 || i >= NMAGS)
                    continue;
                int m = magnumber(i);
                bytestream *s = tryopen(fntnames(prefix, name, m), f);
                if (s && i != b)
                    warnmsg(fmtmsg("Font file [%s [mag %d]] could not be opened.\n---using nearest "
                                   "neighbor [%s [mag %d]] instead.",
                                   name.c_str(), magnumber(b), f->filename.c_str(), m));
                if (!s) {
                    std::string subname;
                    int16_t submag;
                    if (fontsub(subname, submag, name, m)) {
                        s = tryopen(fntnames(prefix, subname, submag ? submag : m), f);
                        if (s)
                            warnmsg(fmtmsg("Substituting font file [%s [mag %d]] by [%s [mag %d]]",
                                           name.c_str(), magnumber(b), f->filename.c_str(), m));
                    }
                }
                fontst.fontstream = s;
            }
        }
        if (!fontst.fontstream) {
            // Keep the table compact: the last slot in use fills the hole.
            fileslots[slot] = fileslots[fontst.nfontopen];
            fileslots[fontst.nfontopen] = {};
            --fontst.nfontopen;
            warnmsg(fmtmsg("Font file [%s [mag %d]] could not be opened; %d font files are open\n"
                           "Proceeding with zero size characters for this font",
                           name.c_str(), magnumber(b), fontst.nfontopen));
            slot = 0;
        } else {
            fontst.fontstream = samefile(fontst.fontstream, f, readname);
            fileslots[slot] = {fontst.fontstream, 0};
            if (fontst.fontstream->size() > MAXFONTFILE)
                fatalmsg(fmtmsg("openfont():  Font file [%s] is larger than %ld MiB, too large "
                                "for a font file",
                                f->filename.c_str(), MAXFONTFILE >> 20));
            if (settings.fontbuffer)
                bufferfont(fontst.fontstream, f);
        }
    }
    fontst.filefont = f;
    f->fp = fontst.fontstream;
    if (slot)
        ++fileslots[slot].usecount;
}

// The font records stay, but each fp is cleared because the stream it pointed to has been deleted.
void closefontfiles() {
    for (int i = 1; i <= MAXFONTFILES; ++i) {
        closestream(fileslots[i].stream);
        fileslots[i] = {};
    }
    fontst.nfontopen = 0;
    fontst.fontstream = nullptr;
    fontst.filefont = nullptr;
    for (font_entry *g = fontst.fonthead; g; g = g->next)
        g->fp = nullptr;
}

void reldfont(font_entry *f) {
    double m1 = nearmag(magof(
        static_cast<double>(static_cast<uint32_t>(f->scaledsize)) / f->designsize * 1000 + 0.5));
    double m2 = nearmag(dviscale.dvimag);
    double mag = (settings.usermag / 868.0) * m1 * m2 * 868.0 + 0.5;
    f->fontmag = static_cast<int32_t>(magof(mag));
    f->filedesign = f->hppp = f->vppp = 0;
    f->min_m = f->max_m = f->min_n = f->max_n = 0;
    for (char_entry &ce : f->chars)
        ce = char_entry{};
    if (fontst.curfont != fontst.filefont)
        openfont(f->name);
    bytestream *s = fontst.fontstream;
    if (!s)
        return;
    try {
        int result = -1;
        switch (fontformat(*s)) {
        case FONT_PK:
            f->fonttype = FONT_PK;
            f->charproc = charpk;
            result = readpk();
            break;
        case FONT_GF:
            f->fonttype = FONT_GF;
            f->charproc = chargf;
            result = readgf();
            break;
        case FONT_PXL:
            f->fonttype = FONT_PXL;
            f->charproc = charpxl;
            result = readpxl();
            break;
        }
        if (result != 0)
            fatalmsg(fmtmsg("reldfont():  Font file [%s] is not a valid GF, PK, or PXL file",
                            f->filename.c_str()));
    } catch (fatal_exit &e) {
        e.fontfile = f->filename;
        throw;
    }
}
