#include "driver/fontrequests.h"

#include <algorithm>

#include "driver/diag.h"
#include "driver/dvifile.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "fonts/fontsearch.h"
#include "fonts/magtable.h"

namespace {

// The driver's state that a reading changes, given back however it ends.
class borrowed {
  public:
    borrowed(const run_settings &with, FILE *report)
        : settings_(settings), pkrank_(fontst.pkrank), gfrank_(fontst.gfrank),
          pxlrank_(fontst.pxlrank), console_(console), fatal_(fatalflag) {
        settings = with;
        if (!report)
            report = sink_ = std::fopen("/dev/null", "w");
        // Without /dev/null the reports go where they would have gone.
        console = report ? report : console_;
        closesubfile();
    }
    ~borrowed() {
        freefonts();
        dvi.dvistream.close();
        closesubfile();
        settings = settings_;
        fontst.pkrank = pkrank_;
        fontst.gfrank = gfrank_;
        fontst.pxlrank = pxlrank_;
        console = console_;
        fatalflag = fatal_;
        if (sink_)
            std::fclose(sink_);
    }
    borrowed(const borrowed &) = delete;
    borrowed &operator=(const borrowed &) = delete;

  private:
    run_settings settings_;
    int16_t pkrank_, gfrank_, pxlrank_;
    FILE *console_;
    int fatal_;
    FILE *sink_ = nullptr;
};

} // namespace

font_requests fontrequests(const std::string &arg, const run_settings &with, FILE *report) {
    borrowed state(with, report);
    // The definitions of the postamble, as a run without -p reads them.
    settings.postfonts = true;
    const file_names names = filenamesof(arg);
    if (!opendvi(names))
        fatalmsg(fmtmsg("fontrequests(): can't open [%s]", names.dvipath.c_str()));
    readpreamble();
    readpost();
    font_requests found;
    found.subfile = settings.subarg;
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
        found.fonts.push_back(std::move(r));
    }
    // The list runs from the last definition to the first.
    std::reverse(found.fonts.begin(), found.fonts.end());
    return found;
}
