/*
 * Picks the file a font is made from and reads font metrics, searching with kpse::find, which
 * answers empty until kpse::init has run. findsource returns at the first candidate that fits, so
 * the order of its tests is the order of precedence; when nothing can be made, kind and why carry
 * the outcome. loadtfm works on its own, from the font name.
 */
#include "fontsource.h"

#include "fontfiles.h"
#include "kpse.h"
#include "type1font.h"

namespace {

// A TFM file of 256 characters with all tables full is some 20 KB; the
// format's own bound is 256 KB (lf is 16 bits of words).
constexpr size_t MAXTFMFILE = 1u << 18;

std::string basename(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

fontsource findsource(const std::string &name, preference pref) {
    fontsource s;
    s.file = kpse::find(name + ".vf", kpse::kind::vf);
    if (!s.file.empty()) {
        s.kind = sourcekind::virtualfont;
        return s;
    }
    // Looked up ahead of the map because the path serves twice: as the first choice under
    // preference::metafont, where the map is then not consulted at all, and as the fallback
    // further down.
    const std::string mf = kpse::find(name + ".mf", kpse::kind::mf);
    if (!mf.empty() && pref == preference::metafont) {
        s.kind = sourcekind::metafont;
        s.file = mf;
        return s;
    }
    fault err;
    maplookup m = findmapentry(name, s.entry, err);
    if (m == maplookup::found && !s.entry.fontfile.empty()) {
        s.kind = sourcekind::type1;
        s.file = s.entry.fontfile;
        return s;
    }
    // Met with a Metafont source only under preference::type1. It precedes the resident and
    // damaged cases, so a map line that names no font file or cannot be read is no failure while
    // NAME.mf exists.
    if (!mf.empty()) {
        s.kind = sourcekind::metafont;
        s.file = mf;
        return s;
    }
    if (m == maplookup::found) {
        s.kind = sourcekind::resident;
        // Without a PostScript name dvips takes the TFM name.
        const std::string ps = s.entry.psname.empty() ? name : s.entry.psname;
        s.why = {{},
                 "cannot be made: " + mapfilename() + " gives no font file for it (" + ps +
                     " is a font resident in a PostScript printer)"};
        return s;
    }
    if (m == maplookup::damaged) {
        s.kind = sourcekind::damaged;
        s.why = {{}, "its map line cannot be read: " + err.text()};
        return s;
    }
    s.why = {{},
             "no source found: no " + name + ".vf, no line for " + name + " in " + mapfilename() +
                 ", no " + name + ".mf"};
    return s;
}

std::string describe(const fontsource &s) {
    switch (s.kind) {
    case sourcekind::virtualfont:
        return "virtual font " + basename(s.file);
    case sourcekind::metafont:
        return "Metafont " + basename(s.file);
    case sourcekind::type1:
        return "Type 1 " + basename(s.file);
    case sourcekind::resident:
        return "printer-resident font " + s.entry.psname;
    case sourcekind::none:
    case sourcekind::damaged:
        break;
    }
    return "no source";
}

bool loadtfm(const std::string &name, fontkit::tfm &metrics, fault &why) {
    const std::string path = kpse::find(name + ".tfm", kpse::kind::tfm);
    if (path.empty()) {
        why = {{}, "no " + name + ".tfm found"};
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readbytes(path, bytes, why, MAXTFMFILE))
        return false;
    std::string err;
    if (!fontkit::readtfm(bytes, metrics, err)) {
        // readtfm's message gets its path here; readbytes has already named the file in why.
        why = {path, err};
        return false;
    }
    return true;
}
