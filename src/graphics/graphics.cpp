#include "graphics/graphics.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/settings.h"
#include "graphics/ghostscript.h"
#include "graphics/psprogram.h"
#include "graphics/specials.h"

namespace {

// A file named by a special is read whole by the driver, up to this size,
// and handed to Ghostscript on its input: Ghostscript itself may open no
// file of the document at all.
constexpr off_t FIGUREMAX = 64 << 20;
// Entries of the colour stack; dvips keeps as many.
constexpr size_t COLOURSTACKMAX = 255;

struct colourstate {
    std::vector<std::string> stack; // PostScript of each colour, bottom first
    std::vector<char> black;
    std::string background; // PostScript; empty: white
    bool nonblack() const { return !black.empty() && !black.back(); }
};

// A piece of the document's prologue: ! code, or a header file (read only
// when a process first needs it).
struct prologue_item {
    bool isheader = false;
    std::string text; // the ! code, or the header's name
    std::string pre, post;
    bool extended = false;
};

enum class gsfound { unknown, yes, no };

struct run_graphics {
    gsfound state = gsfound::unknown;
    std::string gspath;
    bool warned = false;
    bool prologuetried = false;
    bool prologueok = false;
    prologue_files pro;
    // kpsewhich's answers ("" when it found nothing), by format and name:
    // one run of kpsewhich costs about as much as drawing a page.
    std::map<std::string, std::string> kpse;
} run;

struct file_graphics {
    std::string dvidir;
    double res = 173.6, mag = 1.0;
    // The state at the start of page i, for i <= scanned, where it is not
    // the plain one (black, no background).
    std::map<long, colourstate> start;
    long scanned = 0;
    long page = -1;
    bool collecting = false, scanonly = false, draws = false;
    colourstate cur, pagestart, rec;
    std::vector<prologue_item> items;
    size_t sent = 0; // items the running process has
    bool given_up = false;
    int failures = 0; // pages in a row that Ghostscript did not draw
    pageprogram prog;
    std::vector<uint8_t> picture; // Ghostscript's last page, kept for its room
} file;

// The beginning of a special for a message.
std::string shown(std::string_view text) {
    std::string s(text.substr(0, 60));
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    return text.size() > 60 ? s + "..." : s;
}

void applycolour(colourstate &st, const psspecial &sp) {
    switch (sp.op) {
    case colourop::pop:
        if (!st.stack.empty()) {
            st.stack.pop_back();
            st.black.pop_back();
        }
        break;
    case colourop::push:
        if (st.stack.size() < COLOURSTACKMAX) {
            st.stack.push_back(sp.code);
            st.black.push_back(sp.black);
        }
        break;
    case colourop::set:
        // dvips: a colour without push replaces the whole stack.
        st.stack.assign(1, sp.code);
        st.black.assign(1, sp.black);
        break;
    }
}

bool readwhole(const std::string &path, std::string &out, std::string &why) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "not a regular file";
        return false;
    }
    if (st.st_size > FIGUREMAX) {
        close(fd);
        why = "larger than 64 MiB";
        return false;
    }
    out.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < out.size()) {
        ssize_t k = read(fd, out.data() + got, out.size() - got);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        got += static_cast<size_t>(k);
    }
    close(fd);
    out.resize(got);
    return true;
}

// A DOS EPS file (a binary header before the PostScript): its PostScript.
void doseps(std::string &s) {
    if (s.size() < 12 || static_cast<unsigned char>(s[0]) != 0xC5 ||
        static_cast<unsigned char>(s[1]) != 0xD0 || static_cast<unsigned char>(s[2]) != 0xD3 ||
        static_cast<unsigned char>(s[3]) != 0xC6)
        return;
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
    };
    uint32_t off = le32(4), len = le32(8);
    if (off >= s.size() || len > s.size() - off) {
        s.clear();
        return;
    }
    s = s.substr(off, len);
}

// Looks the names not yet asked for up with one run of kpsewhich (as dvips
// would find them: its program name, the format given); each found path
// ends in its name.
void kpsefind(const char *format, const std::vector<std::string> &names) {
    std::vector<std::string> ask;
    for (const std::string &n : names)
        if (!run.kpse.count(std::string(format) + "\n" + n) && !refusedname(n))
            ask.push_back(n);
    if (ask.empty())
        return;
    for (const std::string &n : ask)
        run.kpse[std::string(format) + "\n" + n] = "";
    const std::string kpse = findprogram("kpsewhich");
    if (kpse.empty())
        return;
    std::vector<std::string> args = {kpse, "-progname=dvips", std::string("-format=") + format};
    args.insert(args.end(), ask.begin(), ask.end());
    std::string out;
    // kpsewhich fails when one name is missing, and still prints the others.
    runprogram(args, out, 65536);
    size_t b = 0;
    while (b < out.size()) {
        size_t e = out.find('\n', b);
        if (e == std::string::npos)
            e = out.size();
        const std::string line = out.substr(b, e - b);
        b = e + 1;
        for (const std::string &n : ask)
            if (line == n || (line.size() > n.size() && line[line.size() - n.size() - 1] == '/' &&
                              line.compare(line.size() - n.size(), n.size(), n) == 0)) {
                std::string &slot = run.kpse[std::string(format) + "\n" + n];
                if (slot.empty())
                    slot = line;
            }
    }
}

// Finds a file as dvips does: beside the DVI file, then through kpathsea
// (kpsewhich run as a program, for the formats given).
bool findfile(const std::string &name, std::initializer_list<const char *> formats,
              std::string &path, std::string &why) {
    if (const char *bad = refusedname(name)) {
        why = bad;
        return false;
    }
    std::string beside = file.dvidir + name;
    struct stat st;
    if (stat(beside.c_str(), &st) == 0) {
        path = beside;
        return true;
    }
    for (const char *format : formats) {
        kpsefind(format, {name});
        const std::string &found = run.kpse[std::string(format) + "\n" + name];
        if (!found.empty()) {
            path = found;
            return true;
        }
    }
    why = "not found";
    return false;
}

bool readnamed(const std::string &name, std::initializer_list<const char *> formats,
               const char *what, std::string &text) {
    std::string path, why;
    if (!findfile(name, formats, path, why) || !readwhole(path, text, why)) {
        warnmsg(fmtmsg("special():  %s [%s] not read: %s", what, name.c_str(), why.c_str()));
        return false;
    }
    return true;
}

bool loadprologues() {
    if (run.prologuetried)
        return run.prologueok;
    run.prologuetried = true;
    kpsefind("PostScript header", {"tex.pro", "special.pro", "color.pro"});
    std::string why;
    auto load = [&](const char *name, std::string &text) {
        const std::string &path = run.kpse[std::string("PostScript header\n") + name];
        return !path.empty() && readwhole(path, text, why);
    };
    if (!load("tex.pro", run.pro.texpro) || !load("special.pro", run.pro.specialpro) ||
        !load("color.pro", run.pro.colorpro)) {
        warnmsg("drawpage():  dvips's prologues tex.pro, special.pro and color.pro not found "
                "with kpsewhich -- pages are printed without their figures");
        return false;
    }
    run.prologueok = true;
    return true;
}

void reporterrors(const std::vector<std::string> &errors, const char *where) {
    for (const std::string &e : errors)
        warnmsg(fmtmsg("drawpage():  PostScript error %s in %s -- that code is left out",
                       e.substr(0, 200).c_str(), where));
}

// A running process that has the prologue and every item met so far.
bool readyprocess() {
    if (file.given_up)
        return false;
    std::string why;
    std::vector<std::string> errors;
    if (!gsrunning()) {
        // gs starts first: it reads its own start-up files while kpsewhich
        // looks for the prologues and the header files met so far that do
        // not lie beside the DVI file, in one run.
        const bool started = gsstart(run.gspath, file.res, why);
        std::vector<std::string> names = {"tex.pro", "special.pro", "color.pro"};
        for (size_t i = file.sent; i < file.items.size(); ++i) {
            struct stat st;
            if (file.items[i].isheader &&
                stat((file.dvidir + file.items[i].text).c_str(), &st) != 0)
                names.push_back(file.items[i].text);
        }
        if (!run.prologuetried)
            kpsefind("PostScript header", names);
        if (!loadprologues()) {
            gsstop();
            file.given_up = true;
            return false;
        }
        if (!started || !gssend(prologue(run.pro, file.res, file.mag), errors, why)) {
            warnmsg(fmtmsg("drawpage():  Ghostscript [%s] does not run: %s -- pages are printed "
                           "without their figures",
                           run.gspath.c_str(), why.c_str()));
            gsstop();
            file.given_up = true;
            return false;
        }
        reporterrors(errors, "dvips's prologues");
        file.sent = 0;
        file.prog.newprocess();
    }
    while (file.sent < file.items.size()) {
        const prologue_item &it = file.items[file.sent++];
        std::string code;
        if (it.isheader) {
            std::string text;
            if (!readnamed(it.text,
                           it.extended
                               ? std::initializer_list<const char *>{"PostScript header", "tex"}
                               : std::initializer_list<const char *>{"PostScript header"},
                           "header file", text))
                continue;
            code = headercode(it.pre, text, it.post);
        } else {
            code = bangcode(it.text);
        }
        errors.clear();
        if (!gssend(code, errors, why)) {
            warnmsg(
                fmtmsg("drawpage():  %s -- pages are printed without their figures", why.c_str()));
            return false;
        }
        reporterrors(errors, it.isheader ? "a header file" : "a ! special");
    }
    return true;
}

// Whether a special would draw (the warning that figures need Ghostscript
// is for those only: hyperref's blocks and the page set-up draw nothing).
bool wouldraw(std::string_view text) {
    psspecial sp = parsespecial(text);
    switch (sp.form) {
    case sform::ps:
    case sform::psraw:
        return sp.plotfile || !drawsnothing(sp.code);
    case sform::quote:
    case sform::psfile:
        return true;
    case sform::color:
        return sp.op != colourop::pop && !sp.black;
    case sform::background:
        return !sp.white;
    default:
        return false;
    }
}

} // namespace

void resetgraphics() {
    endgraphics();
    run = run_graphics{};
}

void beginfilegraphics(const std::string &dvidir, double res, double mag) {
    endgraphics();
    file.dvidir = dvidir;
    file.res = res;
    file.mag = mag;
}

void endgraphics() {
    gsstop();
    file = file_graphics{};
}

bool takesspecial(std::string_view start) {
    if (!settings.graphics || parsespecial(start.substr(0, 64)).form == sform::other)
        return false;
    if (run.state == gsfound::unknown) {
        run.gspath = findprogram("gs");
        run.state = run.gspath.empty() ? gsfound::no : gsfound::yes;
    }
    if (run.state == gsfound::no && !run.warned && wouldraw(start)) {
        run.warned = true;
        warnmsg("special():  figures need Ghostscript (gs), which is not on PATH -- "
                "\\special commands are reported instead of drawn");
    }
    return run.state == gsfound::yes;
}

bool wantswhole(std::string_view start) {
    sform f = parsespecial(start.substr(0, 64)).form;
    return f == sform::bang || f == sform::header || f == sform::color || f == sform::background ||
           f == sform::ps || f == sform::psraw;
}

long nextscan() { return file.scanned; }

bool wantsscan() {
    if (!settings.graphics)
        return false;
    if (run.state == gsfound::unknown) {
        run.gspath = findprogram("gs");
        run.state = run.gspath.empty() ? gsfound::no : gsfound::yes;
    }
    return run.state == gsfound::yes;
}

void pagebegin(long index, bool scanonly) {
    file.page = index;
    file.scanonly = scanonly;
    const bool known = index >= 0 && index <= file.scanned;
    file.collecting = known && index == file.scanned;
    auto it = file.start.find(index);
    file.cur = known && it != file.start.end() ? it->second : colourstate{};
    file.pagestart = file.cur;
    file.draws = file.cur.nonblack() || !file.cur.background.empty();
}

void notespecial(std::string_view text, bool whole) {
    psspecial sp = parsespecial(text);
    if (!sp.error.empty()) {
        if (!file.scanonly)
            warnmsg(fmtmsg("special():  \\special{%s}: %s -- ignored", shown(text).c_str(),
                           sp.error.c_str()));
        return;
    }
    switch (sp.form) {
    case sform::bang:
        if (file.collecting)
            file.items.push_back({false, sp.code, "", "", false});
        break;
    case sform::header:
        if (file.collecting)
            file.items.push_back({true, sp.file, sp.pre, sp.post, text.find('{') != text.npos});
        break;
    case sform::color:
        applycolour(file.cur, sp);
        file.draws = file.draws || file.cur.nonblack();
        break;
    case sform::background:
        file.cur.background = sp.white ? "" : sp.code;
        file.draws = file.draws || !sp.white;
        break;
    case sform::ps:
    case sform::psraw:
        if (sp.plotfile || !whole || !drawsnothing(sp.code))
            file.draws = true;
        break;
    case sform::quote:
    case sform::psfile:
        file.draws = true;
        break;
    default:
        break;
    }
}

bool pageend() {
    if (file.collecting) {
        file.scanned = file.page + 1;
        if (!file.cur.stack.empty() || !file.cur.background.empty())
            file.start[file.scanned] = file.cur;
    }
    file.collecting = false;
    return file.draws && !file.scanonly && settings.graphics && run.state == gsfound::yes;
}

void recordbegin() {
    file.rec = file.pagestart;
    // The page's background is the last one it names, painted first.
    file.prog.begin(file.cur.background, file.rec.nonblack() ? file.rec.stack.back() : "");
}

void recordglyph(const font_entry *f, int c, const char_entry &ce, int16_t hh, int16_t vv) {
    if (!ce.raster || ce.wp <= 0 || ce.hp <= 0)
        return;
    // The reference point is the left edge of column hh and the bottom edge
    // of pixel row vv - 1 (bitmap row 2016 - vv, counted from the top).
    file.prog.glyph(f, c, hh, vv, ce.xoffp, ce.yoffp, ce.wp, ce.hp, ce.raster, (ce.wp + 31) / 32);
}

void recordrule(int16_t hh, int16_t vv, int16_t wp, int16_t hp) {
    file.prog.rule(hh, vv - hp, wp, hp);
}

void recordspecial(std::string_view text, int16_t hh, int16_t vv) {
    psspecial sp = parsespecial(text);
    if (!sp.error.empty())
        return; // said in the first pass
    switch (sp.form) {
    case sform::ps:
    case sform::psraw:
        if (sp.plotfile) {
            std::string body;
            if (!readnamed(sp.file, {"graphic/figure"}, "plot file", body))
                break;
            // The file's lines, less those that begin with %.
            std::string kept;
            size_t b = 0;
            while (b < body.size()) {
                size_t e = body.find('\n', b);
                if (e == std::string::npos)
                    e = body.size();
                if (body[b] != '%')
                    kept.append(body, b, e - b).push_back('\n');
                b = e + 1;
            }
            file.prog.code(kept, true, hh, vv);
        } else {
            // Also hyperref's blocks: they keep their state (H.S's corner
            // for H.B) in SDict, as under dvips.
            file.prog.code(sp.code, sp.positioned, hh, vv);
        }
        break;
    case sform::quote:
        file.prog.quote(sp.code, hh, vv);
        break;
    case sform::psfile: {
        std::string body;
        if (!readnamed(sp.file, {"graphic/figure"}, "figure file", body))
            break;
        doseps(body);
        file.prog.figure(sp.keys, body, hh, vv);
        break;
    }
    case sform::color:
        applycolour(file.rec, sp);
        file.prog.colour(file.rec.stack.empty() ? std::string("Black") : file.rec.stack.back());
        break;
    default:
        break;
    }
}

void drawpage() {
    if (!readyprocess()) {
        file.prog.finish();
        return;
    }
    std::string program = file.prog.finish();
    std::vector<uint8_t> &page = file.picture;
    std::vector<std::string> errors;
    std::string why;
    if (!gsrender(program, page, errors, why)) {
        reporterrors(errors, "a \\special");
        warnmsg(fmtmsg("drawpage():  %s -- the page is printed without its figures", why.c_str()));
        // The next page that needs Ghostscript starts a new process; after
        // three pages in a row that failed, the rest of the file is printed
        // without figures (a process that cannot start its prologue would
        // fail on every page).
        file.prog.newprocess();
        if (++file.failures == 3) {
            file.given_up = true;
            warnmsg("drawpage():  Ghostscript failed on three pages in a row -- the rest of the "
                    "file is printed without its figures");
        }
        return;
    }
    file.failures = 0;
    reporterrors(errors, "a \\special");
    // Ghostscript's picture becomes the page, rows from the bottom as the
    // page store counts them; blank rows are not handed out, so their bands
    // stay known blank.
    wipebmap();
    for (int r = 0; r < PAGEHEIGHT; ++r) {
        const uint8_t *src = page.data() + static_cast<size_t>(PAGEHEIGHT - 1 - r) * 184;
        // Whole words, without an early exit, so that both loops vectorise:
        // the page is 15 MB for 40 pages, and a byte at a time cost more
        // than gs's own time for a page.
        uint64_t any = 0;
        for (int b = 0; b < 184; b += 8) {
            uint64_t v;
            std::memcpy(&v, src + b, 8);
            any |= v;
        }
        if (!any)
            continue;
        uint32_t *row = rowaddr(static_cast<int16_t>(r));
        for (int w = 0; w < ROWWORDS; ++w) {
            uint32_t v;
            std::memcpy(&v, src + 4 * w, 4);
            if constexpr (std::endian::native == std::endian::little)
                v = __builtin_bswap32(v);
            row[w] = v;
        }
    }
}
