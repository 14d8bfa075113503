#include "driver/dvifile.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/log.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "formats/dviopcodes.h"
#include "graphics/graphics.h"
#include "platform/text.h"
#include "printer/printer.h"

file_names dvinames;

// Compares device and inode, not names, so a link or another spelling of the same path is
// recognised. A file that does not exist yet matches nothing, which lets a new output file pass.
static bool samefile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The page store overwrites its scratch files and deletes them at the end,
// so none of them may be read as the DVI or substitution file, under any
// name.
static void refusescratch(const char *what, const std::string &path) {
    for (const char *scratch : scratchnames)
        if (samefile(path, scratch))
            fatalmsg(fmtmsg("dviinit(): %s: %s [%s] is the scratch file [%s], which the run "
                            "overwrites",
                            progname.c_str(), what, path.c_str(), scratch));
}

void refusescratchdvi(const char *arg) { refusescratch("DVI file", filenamesof(arg).dvipath); }

// The precedence of GF, PK and PXL files from the order FONTLIST names them in.
static void formatranks() {
    const char *fl = settings.fontlist.c_str();
    int pos[3] = {nocaseindex(fl, "GF"), nocaseindex(fl, "PK"), nocaseindex(fl, "PXL")};
    int sorted[3] = {pos[0], pos[1], pos[2]};
    std::sort(sorted, sorted + 3);
    int16_t rank[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        // Absent formats have negative positions and sort to the front, so ranks need not start at
        // 0: "PK-GF-PXL" gives PK 0, GF 1, PXL 2, but "GF" alone gives GF 2 and leaves the others
        // at -1.
        if (sorted[i] < 0)
            continue;
        for (int f = 0; f < 3; ++f)
            if (pos[f] == sorted[i])
                rank[f] = static_cast<int16_t>(i);
    }
    fontst.gfrank = rank[0];
    fontst.pkrank = rank[1];
    fontst.pxlrank = rank[2];
    if (rank[0] < 0 && rank[1] < 0 && rank[2] < 0)
        fatalmsg("dvifile():  FONTLIST does not define at least one of GF, PK, or PXL fonts");
}

bool opendvi(const file_names &names) {
    formatranks();
    resetfonts();
    if (settings.subarg.empty())
        settings.subarg = names.dvidir + names.dvistem + settings.subsuffix;
    return dvi.dvistream.open(names.dvipath);
}

void dviinit(const char *arg) {
    std::memset(counters, 0, sizeof counters);
    dvinames = filenamesof(arg);
    bool ok = opendvi(dvinames);
    opentrace(ok ? &dvi.dvistream : nullptr, dvinames.dvipath.c_str(), "rb");
    if (!ok)
        fatalmsg(
            fmtmsg("dviinit(): %s: can't open [%s]", progname.c_str(), dvinames.dvipath.c_str()));
    // The substitution file is checked before the scratch files are cut,
    // and again once they exist: a name that is still free is one then.
    auto refusesub = [] {
        for (const std::string &path : subfilepaths())
            refusescratch("substitution file", path);
    };
    refusesub();
    // A file that is no DVI file (paper.pdf for paper.dvi) ends the run at
    // the preamble or the postamble, as before, but its output, a good
    // NAME.p18 of an earlier run, is opened without being cut.
    const existing old = dvilooksright() ? existing::overwrite : existing::keep;
    // Locked before the output is opened: a second run in this directory
    // waits here, before it can cut the first run's NAME.p18.
    openpagestore();
    refusesub();
    // The log goes beside the output when that lies in the DVI file's
    // directory, else into the current directory.
    auto logfor = [](const std::string &outpath) {
        return outpath.compare(0, dvinames.dvidir.size(), dvinames.dvidir) == 0
                   ? dvinames.dvidir + dvinames.dvistem + ".err"
                   : dvinames.dvistem + ".err";
    };
    // A DVI file named NAME.p18 or NAME.err would be truncated by its own
    // output or log, so such a name is refused before anything is opened.
    auto openout = [&logfor, old] {
        const std::string log = logfor(dvinames.outpath);
        if (samefile(dvinames.dvipath, dvinames.outpath))
            fatalmsg(fmtmsg("dviinit(): %s: output [%s] would overwrite the DVI file",
                            progname.c_str(), dvinames.outpath.c_str()));
        if (samefile(dvinames.dvipath, log))
            fatalmsg(fmtmsg("dviinit(): %s: log file [%s] would overwrite the DVI file",
                            progname.c_str(), log.c_str()));
        const bool ok = outfp.open(dvinames.outpath.c_str(), old);
        // A refused name is not tried elsewhere: someone else's link there
        // is no reason to write into the current directory instead.
        if (!ok && outfp.refusal())
            fatalmsg(fmtmsg("dviinit(): %s: refusing to write [%s]: %s", progname.c_str(),
                            dvinames.outpath.c_str(), outfp.refusal()));
        return ok;
    };
    bool opened = openout();
    opentrace(opened ? &outfp : nullptr, dvinames.outpath.c_str(), "wb");
    if (!opened) {
        dvinames.outpath = dvinames.dvistem + ".p18";
        opened = openout();
        opentrace(opened ? &outfp : nullptr, dvinames.outpath.c_str(), "wb");
        if (!opened)
            fatalmsg(fmtmsg("dviinit(): %s: can't open [%s]", progname.c_str(),
                            dvinames.outpath.c_str()));
    }
    if (!settings.silent) {
        conline(("[Input from DVI file " + dvinames.dvipath + "]").c_str());
        conline(("[Output on file " + dvinames.outpath + "]").c_str());
    }
    logname = logfor(dvinames.outpath);
    auto px = [](double inches) {
        double p = inches * 180.0;
        // Clamped into 32 bits so that an absurd offset cannot make the
        // conversion undefined; then taken as 16 bits like every pixel value.
        if (!(p > -2147483648.0 && p < 2147483648.0))
            p = 0;
        return static_cast<int16_t>(static_cast<int32_t>(p));
    };
    dvi.xoffpx = px(settings.xoffset);
    dvi.yoffpx = px(settings.yoffset);
    readpreamble();
}

file_names filenamesof(const std::string &arg) {
    file_names n;
    // On Unix only "/" separates directories.
    size_t slash = arg.rfind('/');
    std::string base = slash == std::string::npos ? arg : arg.substr(slash + 1);
    n.dvidir = slash == std::string::npos ? std::string() : arg.substr(0, slash + 1);
    // The dot is sought after the last slash, so one in a directory name does not count.
    // "doc/a.b.dvi" has stem "a.b" and output "doc/a.b.p18"; "a." has the extension "." and gets
    // no ".dvi".
    size_t dot = base.rfind('.');
    n.dvistem = dot == std::string::npos ? base : base.substr(0, dot);
    n.dviext = dot == std::string::npos ? std::string() : base.substr(dot);
    n.dvipath = n.dvidir + n.dvistem + (n.dviext.empty() ? ".dvi" : n.dviext);
    n.outpath = n.dvidir + n.dvistem + ".p18";
    return n;
}

void readpreamble() {
    if (rdunsigned(dvi.dvistream, 1) != PRE)
        fatalmsg("dviinit(): PRE doesn't occur first--are you sure this is a DVI file?");
    // Taken as a signed byte, so 254 is reported as -2.
    int id = static_cast<int8_t>(rdunsigned(dvi.dvistream, 1) & 0xFF);
    if (id != DVI_ID)
        fatalmsg(fmtmsg("dviinit(): DVI format = %d, can only process DVI format %d files.", id,
                        DVI_ID));
}

void closedvifiles() {
    endgraphics();
    dvi.dvistream.close();
    // A run ended by a fatal error keeps the pages printed so far, each
    // complete, and none of the page it was working on.
    outfp.discard();
}

void dviterm() {
    endgraphics();
    if (!outfp.flush())
        fatalmsg("dviterm(): Output error -- disk storage probably full");
    bool failed = !outfp.close();
    dvi.dvistream.close();
    if (failed)
        fatalmsg("dviterm(): Output error -- disk storage probably full");
    freefonts();
    if (!settings.silent)
        conline(" [OK]");
}

bool dvifile(const char *arg) {
    dviinit(arg);
    begindoc();
    readpost();
    // Figures are drawn at the driver's resolution before the DVI file's
    // magnification, which dvips's prologue applies itself.
    {
        const double res = static_cast<double>(static_cast<uint32_t>(settings.usermag)) / 5.0;
        const double unit =
            static_cast<double>(dvi.num) / static_cast<double>(dvi.den) * res / 254000.0;
        beginfilegraphics(dvinames.dvidir, res, unit > 0 ? dviscale.conv / unit : 1.0);
    }
    bool more = true;
    try {
        for (int i = 0; i < settings.nranges; ++i) {
            page_range &r = settings.pageranges[i];
            if (r.first < 0)
                r.first = r.first + dvi.npages + 1;
            if (r.last < 0)
                r.last = r.last + dvi.npages + 1;
            if (r.first > r.last)
                std::swap(r.first, r.last);
        }
        const int n = dvi.npages;
        for (int k = 0; k < n; ++k) {
            const int p = settings.reverseorder ? n - k : k + 1;
            for (int i = 0; i < settings.nranges; ++i) {
                const page_range &r = settings.pageranges[i];
                if (p < r.first || p > r.last || (static_cast<int64_t>(p) - r.first) % r.step != 0)
                    continue;
                if (!settings.silent)
                    conwrite(fmtmsg("[%d", p));
                prtpage(dvi.pagetable[static_cast<size_t>(p - 1)], p - 1);
                if (!settings.silent)
                    conwrite("] ");
                break;
            }
        }
    } catch (const post_in_page &) {
        more = false; // the run ends as after the last file
    }
    enddoc();
    dviterm();
    return more;
}
