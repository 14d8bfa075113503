/*
 * Turns a chosen source into finished files at the missing paths. Metafont runs in a scratch
 * directory and its output is copied into place, while Type 1 and virtual fonts are built as one
 * pkfont in memory and written from there. Both routes place files one after another, so a result
 * that is not ok may still list files in placed, and those stay.
 */
#include "makefont.h"

#include "fontfiles.h"
#include "metafont.h"
#include "spawn.h"
#include "type1font.h"
#include "virtualfont.h"

namespace {

std::string dirof(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

makeresult frommetafont(const std::string &name, int res, const std::vector<std::string> &missing,
                        const std::string &source, makecontext &ctx) {
    makeresult r;
    std::string dir;
    if (!ctx.work.fontdir(name + "-" + std::to_string(res), dir, r.why))
        return r;
    // One missing .pk path is enough to ask for it: otherwise runmetafont leaves out.pk empty and
    // the loop below would have no file to copy.
    bool needpk = false;
    for (const std::string &m : missing)
        needpk = needpk || m.ends_with(".pk");
    mfoutput out;
    // On failure runmetafont has already removed the scratch directory or cut it down to the file
    // its message names, so discarding it here would lose that file.
    if (!runmetafont(name, res, source, dir, needpk, ctx.timeout, out, r.why)) {
        r.timedout = out.timedout;
        return r;
    }
    for (const std::string &m : missing) {
        if (interrupted())
            r.why = {{}, "interrupted"};
        const std::string d = dirof(m);
        // A font that cannot be placed leaves nothing behind: the message
        // names no scratch file.
        if (interrupted() || (!d.empty() && !makedirs(d, r.why)) ||
            !placefile(m.ends_with(".pk") ? out.pk : out.gf, m, r.why)) {
            workarea::discard(dir);
            return r;
        }
        r.placed.push_back(m);
    }
    // The warning text names the transcript, so that file has to outlive the rest of the
    // directory.
    if (out.warning.empty()) {
        workarea::discard(dir);
    } else {
        r.notes.push_back("warning: " + out.warning);
        workarea::keeponly(dir, out.transcript);
    }
    r.ok = true;
    return r;
}

// The warnings of a font as notes: the first few, and how many more.
void warningnotes(const std::vector<std::string> &warnings, makeresult &r) {
    // Five warnings give three notes and then "and 2 more warnings"; exactly three give no closing
    // line.
    constexpr size_t SHOWN = 3;
    for (size_t i = 0; i < warnings.size() && i < SHOWN; ++i)
        r.notes.push_back("warning: " + warnings[i]);
    if (warnings.size() > SHOWN)
        r.notes.push_back("and " + std::to_string(warnings.size() - SHOWN) + " more warnings");
}

// A font rasterised or flattened in memory: only its PK file is placed.
makeresult inmemory(const std::string &name, int res, const std::vector<std::string> &missing,
                    const fontsource &src, makecontext &ctx) {
    makeresult r;
    fontkit::pkfont f;
    std::vector<std::string> warnings, bases;
    bool ok = src.kind == sourcekind::type1
                  ? maketype1(name, src.entry, res, f, warnings, r.why)
                  : makevirtual(name, src.file, res, ctx, f, bases, warnings, r.why);
    if (!ok)
        return r;
    // Only makevirtual is handed bases; two of them, ptmr8r and psyr, read "over ptmr8r, psyr".
    if (!bases.empty()) {
        r.detail = "over";
        for (size_t i = 0; i < bases.size(); ++i)
            r.detail += (i ? ", " : " ") + bases[i];
    }
    warningnotes(warnings, r);
    if (f.comment.empty())
        f.comment = "dvidot-mkfonts: " + describe(src);
    for (const std::string &m : missing) {
        // This route has no GF file to offer: a .gf path is passed over without failing, so ok can
        // be true with that path absent from placed.
        if (!m.ends_with(".pk"))
            continue;
        if (interrupted()) {
            r.why = {{}, "interrupted"};
            return r;
        }
        const std::string d = dirof(m);
        if (!d.empty() && !makedirs(d, r.why))
            return r;
        if (!placepk(f, m, r.why))
            return r;
        r.placed.push_back(m);
    }
    r.ok = true;
    return r;
}

} // namespace

makeresult makefont(const std::string &name, int res, const std::vector<std::string> &missing,
                    const fontsource &src, makecontext &ctx) {
    switch (src.kind) {
    case sourcekind::metafont:
        return frommetafont(name, res, missing, src.file, ctx);
    case sourcekind::virtualfont:
    case sourcekind::type1:
        return inmemory(name, res, missing, src, ctx);
    case sourcekind::resident:
    case sourcekind::none:
    case sourcekind::damaged:
        break;
    }
    // Nothing can be made: the reason from findsource is handed on, and ok keeps its default of
    // false.
    makeresult r;
    r.why = src.why;
    return r;
}
