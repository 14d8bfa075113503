#include "fontsource.h"

#include "kpse.h"

namespace {

std::string basename(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

fontsource findsource(const std::string &name, preference pref) {
    (void)pref;
    fontsource s;
    s.file = kpse::find(name + ".vf", kpse::kind::vf);
    if (!s.file.empty()) {
        s.kind = sourcekind::virtualfont;
        return s;
    }
    s.file = kpse::find(name + ".mf", kpse::kind::mf);
    if (!s.file.empty()) {
        s.kind = sourcekind::metafont;
        return s;
    }
    s.why =
        "no source found: no " + name + ".vf, no " + name + ".mf (Type 1 fonts are not made yet)";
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
