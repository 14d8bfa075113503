// dvidot-mkfonts: reads the font definitions of DVI files with dvidot's own
// font search (driver/fontrequests.h), so that each font gets exactly the
// magnification number and file names dvidot gives it, and makes every font
// file that search would not find at its exact name: from a virtual font,
// a Metafont source or a Type 1 font, whichever the installation has.
// This file is the run: options, the fonts to make, the workers that make
// them, and the report.
#include "mkfonts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "driver/diag.h"
#include "driver/dvifile.h"
#include "driver/fontrequests.h"
#include "driver/settings.h"
#include "driver/switches.h"
#include "fault.h"
#include "fontfiles.h"
#include "fontsource.h"
#include "kpse.h"
#include "makefont.h"
#include "options.h"
#include "spawn.h"
#include "type1font.h"
#include "workarea.h"

namespace {

constexpr const char *PROG = "dvidot-mkfonts";
constexpr const char *USAGE =
    "usage: dvidot-mkfonts FILE.dvi... [-d DIR] [--formats pk,gf] [-m MAG] [-j N] "
    "[-n] [--prefer metafont|type1] [--timeout SECS]\n";
void help() {
    std::fputs(USAGE, stdout);
    std::fputs("\n"
               "Makes the fonts that dvidot needs to print the DVI files, as DIR/RES/NAME.pk,\n"
               "for each font the driver would not find at its exact size. A font is made\n"
               "from the first source the TeX installation has (found with kpathsea):\n"
               "  NAME.vf    a virtual font: its characters drawn from its base fonts, which\n"
               "             are made in memory at the size they are used;\n"
               "  NAME.mf    Metafont in the 180-dpi mode lqlores with mag = RES/180, then\n"
               "             gftopk;\n"
               "  a Type 1 font that dvips's map file (psfonts.map) gives for NAME,\n"
               "             rasterised with FreeType.\n"
               "\n"
               "  -d DIR           font directory (default: TEXFONTS, else dvidot's default:\n"
               "                   /usr/local/share/dvidot/fonts/ when it exists and is\n"
               "                   writable, else ~/.local/share/dvidot/fonts/)\n"
               "  --formats LIST   files to place, a comma-separated list of pk and gf\n"
               "                   (default pk); gf keeps Metafont's GF file as DIR/RES/NAME.gf\n"
               "                   (virtual and Type 1 fonts give PK files only)\n"
               "  -m MAG           run magnification, as dvidot's -m switch: a step from -15\n"
               "                   to 15 (half steps too) or a magnification number (5 x dpi)\n"
               "  -j N, --jobs N   make N fonts at once (default: one per processor)\n"
               "  -n, --dry-run    only report what would be made\n"
               "  --prefer KIND    for a font with both a Metafont source and a Type 1 font,\n"
               "                   which to use: metafont (default) or type1\n"
               "  --timeout SECS   time allowed for each font: mf and gftopk together, a\n"
               "                   virtual font with all its base fonts (default 300)\n"
               "  -h, --help       show this text\n"
               "\n"
               "Font names must be letters, digits, '-' and '_' only, without a directory;\n"
               "others are refused and nothing is run for them. TEXFONTS is removed from the\n"
               "environment (kpathsea would take it for its own search path).\n"
               "\n"
               "Exit status: 0 every font present or made, 1 some font or DVI file failed,\n"
               "2 wrong usage.\n",
               stdout);
}

int usageerror(const std::string &msg) {
    std::fprintf(stderr, "%s: %s\n%s", PROG, printable(msg).c_str(), USAGE);
    return 2;
}

// Why a font definition's name must not reach mf's command line or a path;
// empty when it may.
std::string refusal(const font_request &f) {
    if (f.arealen > 0)
        return "it has an area (directory part); fonts are made by name only";
    if (f.name.size() != static_cast<size_t>(f.arealen + f.namelen))
        return "it contains a NUL byte";
    return badfontname(f.name);
}

// The driver's settings for reading the DVI files: dvidot's defaults, the
// font directory, the magnification and the formats of the options.
run_settings driversettings(const options &o, std::vector<std::string> &magwarnings) {
    run_settings s = defaultsettings();
    s.texfonts = o.dir;
    s.silent = true;
    s.logging = false;
    s.tracebits = 0;
    // The formats in the order given: their ranks in the search.
    s.fontlist.clear();
    for (const std::string &f : o.formats)
        s.fontlist += (s.fontlist.empty() ? "" : "-") + std::string(f == "pk" ? "PK" : "GF");
    if (!o.mag.empty())
        s.usermag = magnification(o.mag.c_str(), magwarnings);
    return s;
}

// What dvidot's search makes of the fonts of the DVI file at path, looked
// at as if dvidot were run on it alone. False with the reason in err when
// the file cannot be read; damaged, when given, then gets the font file
// whose reading failed, when that is why.
bool collect(const std::string &path, const run_settings &with, std::vector<font_request> &fonts,
             fault &err, std::string *damaged = nullptr) {
    fonts.clear();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        err = {path, "cannot open it: " + std::string(std::strerror(errno))};
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = {path, "not a regular file"};
        return false;
    }
    std::string head = readtext(path, 2);
    if (head.size() < 2 || head[0] != '\367' || head[1] != '\2') {
        err = {path, "not a DVI file (it does not start with the preamble of DVI format 2)"};
        return false;
    }
    // What the driver says about neighbours and missing fonts is what this
    // program reports in its own words; the reason a file cannot be read
    // comes with the exception.
    try {
        fonts = fontrequests(path, with, nullptr).fonts;
    } catch (const fatal_exit &e) {
        err = {path, e.message.empty() ? "dvidot cannot read it" : e.message};
        if (damaged)
            *damaged = e.fontfile;
        return false;
    }
    return true;
}

bool regularreadable(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// The wanted files that are not there for dvidot: the one its search opened
// counts as present, and so does any other readable one of the formats
// ranked after it. A file ranked before it was not readable.
std::vector<std::string> missingfiles(const font_request &f) {
    std::vector<std::string> missing;
    bool foundseen = false;
    for (const std::string &w : f.candidates) {
        if (w == f.opened)
            foundseen = true;
        else if (!foundseen || !regularreadable(w))
            missing.push_back(w);
    }
    return missing;
}

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " and ") + x;
    return s;
}

// One line to standard output or error, whole: workers report at once.
// Names and reasons from files are in it as they came.
std::mutex saylock;
void say(FILE *to, const std::string &line) {
    const std::string shown = printable(line) + "\n";
    std::lock_guard<std::mutex> g(saylock);
    std::fputs(shown.c_str(), to);
    std::fflush(to);
}

// A font file of the font directory that dvidot's search opened and cannot
// read stops dvidot at the first page: it is removed, once, so that the
// search of the next reading misses it and the font is made again. False
// when it is not the run's to remove (outside the font directory, not a
// regular file, a dry run) or cannot be removed.
bool removedamaged(const std::string &file, const fault &why, const options &o,
                   std::set<std::string> &removed) {
    const std::string dir = o.dir.ends_with('/') ? o.dir : o.dir + "/";
    struct stat st;
    if (o.dryrun || file.empty() || !file.starts_with(dir) ||
        file.find("/../") != std::string::npos || lstat(file.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || !removed.insert(file).second)
        return false;
    // Not through a link planted in a level of a shared font directory.
    if (fault failed; !removefile(file, failed)) {
        say(stderr,
            std::string(PROG) + ": " + file + ": damaged, and cannot be removed: " + failed.what);
        return false;
    }
    say(stderr, std::string(PROG) + ": " + file + ": damaged (" + why.what +
                    "); removed, and its font made again");
    return true;
}

struct tally {
    std::atomic<int> present{0}, made{0}, wouldmake{0}, failed{0};
};

void failure(const std::string &what, const std::string &why, tally &t) {
    say(stderr, std::string(PROG) + ": " + what + ": " + why);
    ++t.failed;
}

void failure(const fault &why, tally &t) {
    say(stderr, std::string(PROG) + ": " + why.text());
    ++t.failed;
}

// One font to make: a name at a resolution, and the files dvidot lacks.
struct job {
    std::string name;
    int res = 0;
    std::vector<std::string> missing;
    std::string instead; // what dvidot opens until the font is made, when anything
    std::string present; // a file of the font at its exact name that dvidot opens
    bool made = false;
};

std::string whatof(const job &j) { return j.name + " at " + std::to_string(j.res) + " dpi"; }

// Virtual and Type 1 fonts give PK files only: a GF file asked for besides
// the PK file is left out with a note, one asked for alone is a failure.
void pkonly(job &j, const fontsource &src, std::string &note) {
    if (src.kind != sourcekind::virtualfont && src.kind != sourcekind::type1)
        return;
    std::vector<std::string> keep;
    bool gf = false;
    for (const std::string &m : j.missing) {
        if (m.ends_with(".gf"))
            gf = true;
        else
            keep.push_back(m);
    }
    if (gf)
        note = "no GF file: a " +
               std::string(src.kind == sourcekind::type1 ? "Type 1" : "virtual") +
               " font gives a PK file only";
    j.missing = keep;
}

// A font that Metafont cannot make, made from the Type 1 font the map file
// names for it, when it names one: then src, r and note are the Type 1
// font's, and fallback says why. Else r says why neither could make it.
void fromtype1(const job &j, makecontext &ctx, fontsource &src, makeresult &r, std::string &note,
               std::string &fallback) {
    fontsource t1;
    fault ignored;
    if (findmapentry(j.name, t1.entry, ignored) != maplookup::found || t1.entry.fontfile.empty())
        return;
    t1.kind = sourcekind::type1;
    t1.file = t1.entry.fontfile;
    job k = j;
    std::string t1note;
    pkonly(k, t1, t1note);
    if (k.missing.empty())
        return;
    makeresult r1 = makefont(k.name, k.res, k.missing, t1, ctx);
    if (!r1.ok) {
        r.why = {{}, r.why.text() + "; nor from " + describe(t1) + ": " + r1.why.text()};
        return;
    }
    fallback = ", as Metafont cannot make it (" + r.why.text() + ")";
    src = t1;
    r = r1;
    note = t1note;
}

void makeone(job &j, const options &o, makecontext &ctx, tally &t) {
    const std::string what = whatof(j);
    fontsource src = findsource(j.name, o.prefer);
    std::string note;
    pkonly(j, src, note);
    if (src.kind == sourcekind::none || src.kind == sourcekind::damaged ||
        src.kind == sourcekind::resident) {
        failure(what, src.why.text(), t);
        return;
    }
    if (j.missing.empty()) {
        // Only a GF file was missing, which this source cannot give.
        if (j.present.empty()) {
            failure(what, note, t);
            return;
        }
        say(stdout, what + ": already present in " + j.present + "; " + note);
        ++t.present;
        return;
    }
    if (o.dryrun) {
        say(stdout, what + ": would make " + joined(j.missing) + " from " + describe(src) +
                        (j.instead.empty() ? "" : " (until then dvidot takes " + j.instead + ")"));
        if (!note.empty())
            say(stdout, what + ": " + note);
        ++t.wouldmake;
        return;
    }
    makeresult r = makefont(j.name, j.res, j.missing, src, ctx);
    std::string fallback; // why the font is not made from its first source
    // A font whose time mf used up has none left for another source.
    if (!r.ok && src.kind == sourcekind::metafont && !r.timedout && !interrupted())
        fromtype1(j, ctx, src, r, note, fallback);
    if (!r.ok) {
        failure(what, "not made: " + r.why.text(), t);
        return;
    }
    say(stdout, what + ": made " + joined(r.placed) + " from " + describe(src) +
                    (r.detail.empty() ? "" : " " + r.detail) + fallback +
                    (j.instead.empty() ? "" : " (until now dvidot took " + j.instead + ")"));
    for (const std::string &n : r.notes)
        say(stdout, what + ": " + n);
    if (!note.empty())
        say(stdout, what + ": " + note);
    ++t.made;
    j.made = true;
}

// The searches of the jobs' sources and files, made here before the workers
// start: kpathsea takes one search at a time, and a search under the lock
// with every worker waiting for it costs many times what it costs alone.
void searchfirst(const std::vector<job> &jobs, const options &o) {
    for (const job &j : jobs) {
        if (interrupted())
            return;
        const fontsource src = findsource(j.name, o.prefer);
        if (src.kind == sourcekind::type1)
            findtype1files(j.name, src.entry);
    }
}

// Makes the jobs with n workers; each takes the next job not yet taken.
void runjobs(std::vector<job> &jobs, int n, const options &o, makecontext &ctx, tally &t) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            if (interrupted())
                return;
            // A font that cannot be made never ends the run of the others.
            try {
                makeone(jobs[i], o, ctx, t);
            } catch (const std::exception &e) {
                failure(whatof(jobs[i]), std::string("not made: ") + e.what(), t);
            }
        }
    };
    n = std::max(1, std::min<int>(n, static_cast<int>(jobs.size())));
    if (n == 1) {
        worker();
        return;
    }
    std::vector<std::thread> pool;
    for (int i = 0; i < n; ++i)
        pool.emplace_back(worker);
    for (std::thread &th : pool)
        th.join();
}

// The fonts of the DVI files that dvidot would not find at their exact
// names, each once; what is present and what is refused is reported here.
// readable gets the DVI files that could be read.
std::vector<job> fontstomake(const options &o, const run_settings &with, tally &t,
                             std::vector<std::string> &readable) {
    std::set<std::pair<std::string, int>> seen;
    std::set<std::string> refused;
    std::vector<job> jobs;
    for (const std::string &arg : o.dvifiles) {
        const std::string path = filenamesof(arg).dvipath;
        std::vector<font_request> fonts;
        fault err;
        std::string damaged;
        std::set<std::string> removed;
        bool ok;
        while (!(ok = collect(path, with, fonts, err, &damaged)) &&
               removedamaged(damaged, err, o, removed))
            damaged.clear();
        if (!ok) {
            failure(err, t);
            continue;
        }
        readable.push_back(path);
        for (const font_request &f : fonts) {
            std::string why = refusal(f);
            if (!why.empty()) {
                // A NUL ends the name as the driver keeps it; what follows is
                // not shown.
                std::string shown = f.name;
                if (f.name.size() != static_cast<size_t>(f.arealen + f.namelen))
                    shown += std::string(1, '\0') + "...";
                if (refused.insert(shown).second)
                    failure("font name [" + shown + "] refused", why, t);
                continue;
            }
            if (!seen.insert({f.name, f.res}).second)
                continue;
            job j{f.name, f.res, missingfiles(f), {}, {}, false};
            if (std::find(f.candidates.begin(), f.candidates.end(), f.opened) != f.candidates.end())
                j.present = f.opened;
            if (j.missing.empty()) {
                say(stdout, whatof(j) + ": already present in " + f.opened);
                ++t.present;
                continue;
            }
            if (!f.opened.empty() && f.opened != f.candidates.front())
                j.instead = f.opened;
            jobs.push_back(std::move(j));
        }
    }
    return jobs;
}

// The proof: dvidot's own search now opens every font made at its exact
// name.
void checkmade(const std::vector<job> &jobs, const std::vector<std::string> &readable,
               const run_settings &with, tally &t) {
    std::set<std::pair<std::string, int>> unchecked;
    for (const job &j : jobs)
        if (j.made)
            unchecked.insert({j.name, j.res});
    for (const std::string &path : readable) {
        if (unchecked.empty())
            break;
        std::vector<font_request> fonts;
        fault err;
        if (!collect(path, with, fonts, err)) {
            failure(err, t);
            continue;
        }
        for (const font_request &f : fonts) {
            auto it = unchecked.find({f.name, f.res});
            if (it == unchecked.end())
                continue;
            unchecked.erase(it);
            if (std::find(f.candidates.begin(), f.candidates.end(), f.opened) ==
                f.candidates.end()) {
                failure(f.name + " at " + std::to_string(f.res) + " dpi",
                        "made, but dvidot does not find " + f.candidates.front(), t);
                --t.made;
            }
        }
    }
}

// The options as the run takes them; -1 to go on, else the exit status.
int readoptions(int argc, char **argv, options &o) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const cmdline c = parseoptions(args, o);
    if (c.action == cmdline::help) {
        help();
        return 0;
    }
    if (c.action == cmdline::usage)
        return usageerror(c.error);
    if (!o.dirgiven) {
        o.dir = defaultsettings().texfonts;
        // dvidot puts TEXFONTS in front of "RES/NAME.pk" as it is, and so
        // does this program, which makes what dvidot looks for.
        const char *e = std::getenv("TEXFONTS");
        if (e && *e && o.dir.back() != '/')
            say(stderr, std::string(PROG) + ": warning: TEXFONTS=" + o.dir +
                            " does not end in \"/\": dvidot puts it in front of the file names "
                            "as it is, so the fonts are made as " +
                            o.dir + "RES/NAME.pk, not in " + o.dir + "/");
    }
    return -1;
}

// After SIGHUP or SIGPIPE (the terminal is gone, the reader has stopped)
// the program dies of the signal, as the shell expects, once the children
// are ended and the scratch files removed.
void hungup() {
    if (const int sig = interruption(); sig == SIGHUP || sig == SIGPIPE) {
        std::fflush(stdout);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

} // namespace

int mkfonts_main(int argc, char **argv) {
    // Progress and failures in the order they happen, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    options o;
    if (int rc = readoptions(argc, argv, o); rc >= 0)
        return rc;
    // Exactly dvidot's -m, warnings included, in its words.
    std::vector<std::string> magwarnings;
    const run_settings with = driversettings(o, magwarnings);
    for (const std::string &w : magwarnings)
        std::fprintf(stderr, "\r\n%s\r\n", w.c_str());
    kpse::init(argc > 0 ? argv[0] : PROG);
    catchinterrupts();

    tally t;
    std::vector<std::string> readable; // the DVI files read, for the check
    std::vector<job> jobs = fontstomake(o, with, t, readable);
    {
        workarea work;
        makecontext ctx{work, o.timeout, o.prefer};
        searchfirst(jobs, o);
        int n = o.jobs > 0 ? o.jobs : static_cast<int>(std::thread::hardware_concurrency());
        runjobs(jobs, n > 0 ? n : 1, o, ctx, t);
    }
    if (interrupted()) {
        hungup();
        std::fprintf(stderr, "%s: interrupted\n", PROG);
        return 1;
    }
    checkmade(jobs, readable, with, t);
    std::printf("%s: %d present, %d %s, %d failed\n", PROG, t.present.load(),
                o.dryrun ? t.wouldmake.load() : t.made.load(), o.dryrun ? "to make" : "made",
                t.failed.load());
    hungup();
    return t.failed ? 1 : 0;
}
