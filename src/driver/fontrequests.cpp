#include "driver/fontrequests.h"

#include <algorithm>

#include "driver/diag.h"
#include "driver/dvifile.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "fonts/fontsearch.h"
#include "fonts/magtable.h"

std::vector<font_request> fontrequests(const std::string &arg) {
    // The definitions of the postamble, as a run without -p reads them.
    const bool postfonts = settings.postfonts;
    settings.postfonts = true;
    // The files opened here are closed again, and the setting given back,
    // however the reading ends.
    struct closer {
        bool postfonts;
        ~closer() {
            freefonts();
            dvi.dvistream.close();
            settings.postfonts = postfonts;
        }
    } guard{postfonts};
    const file_names names = filenamesof(arg);
    // The DVI file's own substitution file, as a run of it takes it.
    if (settings.subarg.empty())
        settings.subarg = names.dvidir + names.dvistem + settings.subsuffix;
    if (!dvi.dvistream.open(names.dvipath))
        fatalmsg(fmtmsg("fontrequests(): can't open [%s]", names.dvipath.c_str()));
    readpreamble();
    readpost();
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
    std::reverse(requests.begin(), requests.end());
    return requests;
}
