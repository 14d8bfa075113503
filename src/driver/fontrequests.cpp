#include "driver/fontrequests.h"

#include "driver/diag.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "fonts/fontsearch.h"
#include "fonts/magtable.h"

std::vector<font_request> fontrequests(const std::string &path) {
    // The files opened here are closed again however the reading ends.
    struct closer {
        ~closer() {
            freefonts();
            dvi.dvistream.close();
        }
    } guard;
    if (!dvi.dvistream.open(path))
        fatalmsg(fmtmsg("fontrequests(): can't open [%s]", path.c_str()));
    // The definitions of the postamble, as a run without -p reads them.
    const bool postfonts = settings.postfonts;
    settings.postfonts = true;
    try {
        readpost();
    } catch (...) {
        settings.postfonts = postfonts;
        throw;
    }
    settings.postfonts = postfonts;
    std::vector<font_request> requests;
    for (font_entry *f = fontst.fonthead; f; f = f->next) {
        font_request r;
        r.name = f->name;
        r.arealen = f->arealen;
        r.namelen = f->namelen;
        nearmag(static_cast<uint32_t>(f->fontmag));
        r.mag = magnumber(magindex);
        r.res = fontresolution(r.mag);
        r.candidates = fntnames(f->arealen > 0 ? std::string() : settings.texfonts, f->name, r.mag);
        r.opened = f->filename;
        requests.push_back(std::move(r));
    }
    // The list runs from the last definition to the first.
    return {requests.rbegin(), requests.rend()};
}
