// dvidot-mkfonts: reads the font definitions of DVI files with dvidot's own
// code, so that each font gets exactly the magnification number and the
// file search that dvidot gives it, and makes with Metafont (mode lqlores,
// 180 dpi) and gftopk every font file that search would not find.
#include "mkfonts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "driver/diag.h"
#include "driver/settings.h"
#include "driver/switches.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "fonts/magtable.h"
#include "spawn.h"

namespace {

constexpr const char *PROG = "dvidot-mkfonts";
constexpr const char *USAGE =
    "usage: dvidot-mkfonts FILE.dvi... [-d DIR] [--formats pk,gf] [-m MAG] "
    "[-n] [--timeout SECS]\n";
// Font names of TeX are short; a longer one is more likely a damaged file.
constexpr size_t MAXNAMELEN = 64;
constexpr int DEFAULT_TIMEOUT = 300;

struct options {
    std::vector<std::string> dvifiles;
    std::string dir; // directory prefix, ending in "/" unless empty
    std::vector<std::string> formats{"pk"};
    std::string mag; // text of -m, empty when not given
    bool dryrun = false;
    int timeout = DEFAULT_TIMEOUT;
};

void help() {
    std::fputs(USAGE, stdout);
    std::fputs("\n"
               "Makes the fonts that dvidot needs to print the DVI files: for each font the\n"
               "driver would not find at its exact size, runs Metafont in the 180-dpi mode\n"
               "lqlores with mag = RES/180, then gftopk, and places DIR/RES/NAME.pk.\n"
               "\n"
               "  -d DIR           font directory (default: TEXFONTS, else\n"
               "                   /usr/local/share/dvidot/fonts/)\n"
               "  --formats LIST   files to place, a comma-separated list of pk and gf\n"
               "                   (default pk); gf keeps Metafont's GF file as DIR/RES/NAME.gf\n"
               "  -m MAG           run magnification, as dvidot's -m switch: a step from -15\n"
               "                   to 15 (half steps too) or a magnification number (5 x dpi)\n"
               "  -n, --dry-run    only report what would be made\n"
               "  --timeout SECS   time allowed for each run of mf or gftopk (default 300)\n"
               "  -h, --help       show this text\n"
               "\n"
               "Font names must be letters, digits, '-' and '_' only, without a directory;\n"
               "others are refused and nothing is run for them. TEXFONTS is removed from the\n"
               "environment of mf, gftopk and kpsewhich.\n"
               "\n"
               "Exit status: 0 every font present or made, 1 some font or DVI file failed,\n"
               "2 wrong usage.\n",
               stdout);
}

int usageerror(const std::string &msg) {
    std::fprintf(stderr, "%s: %s\n%s", PROG, msg.c_str(), USAGE);
    return 2;
}

// The forms dvidot's -m reads: a sign, digits and at most one point.
bool magtext(const std::string &s) {
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digit = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit && s.size() <= 16;
}

bool parseformats(const std::string &text, std::vector<std::string> &out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string f = text.substr(start, comma == std::string::npos ? comma : comma - start);
        for (char &c : f)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (f != "pk" && f != "gf")
            return false;
        bool dup = false;
        for (const std::string &g : out)
            dup = dup || g == f;
        if (!dup)
            out.push_back(f);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Returns -1 to go on, or the exit status.
int parseargs(int argc, char **argv, options &o, bool &dirgiven) {
    dirgiven = false;
    bool optionsdone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsdone || a.size() < 2 || a[0] != '-') {
            if (a.empty())
                return usageerror("empty file name");
            if (a == "-")
                return usageerror("unknown option \"-\"");
            o.dvifiles.push_back(a);
            continue;
        }
        // Options that take a value: "-d DIR", "-dDIR", "--dir DIR", "--dir=DIR".
        auto value = [&](const char *shortname, const char *longname, std::string &out,
                         bool &matched) -> int {
            matched = false;
            const std::string s = shortname ? shortname : "", l = longname;
            if ((!s.empty() && a == s) || a == l) {
                matched = true;
                if (i + 1 >= argc)
                    return usageerror(a + " needs a value");
                out = argv[++i];
                return -1;
            }
            if (a.rfind(l + "=", 0) == 0) {
                matched = true;
                out = a.substr(l.size() + 1);
                return -1;
            }
            if (!s.empty() && a.rfind(s, 0) == 0 && a.rfind("--", 0) != 0) {
                matched = true;
                out = a.substr(s.size());
                return -1;
            }
            return -1;
        };
        if (a == "--") {
            optionsdone = true;
        } else if (a == "-h" || a == "--help") {
            help();
            return 0;
        } else if (a == "-n" || a == "--dry-run") {
            o.dryrun = true;
        } else {
            std::string v;
            bool matched;
            int rc;
            if ((rc = value("-d", "--dir", v, matched)) >= 0)
                return rc;
            if (matched) {
                if (v.empty())
                    return usageerror("empty DIR");
                o.dir = v.back() == '/' ? v : v + "/";
                dirgiven = true;
                continue;
            }
            if ((rc = value(nullptr, "--formats", v, matched)) >= 0)
                return rc;
            if (matched) {
                if (!parseformats(v, o.formats))
                    return usageerror("--formats takes pk, gf or pk,gf, not \"" + v + "\"");
                continue;
            }
            if ((rc = value("-m", "--mag", v, matched)) >= 0)
                return rc;
            if (matched) {
                if (v.empty() || !magtext(v))
                    return usageerror("-m takes a number such as 1, 0.5, -2 or 1000, not \"" + v +
                                      "\"");
                o.mag = v;
                continue;
            }
            if ((rc = value(nullptr, "--timeout", v, matched)) >= 0)
                return rc;
            if (matched) {
                char *end = nullptr;
                errno = 0;
                long t = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end || errno || t < 1 || t > 86400)
                    return usageerror("--timeout takes a number of seconds from 1 to 86400");
                o.timeout = static_cast<int>(t);
                continue;
            }
            return usageerror("unknown option \"" + a + "\"");
        }
    }
    if (o.dvifiles.empty())
        return usageerror("no DVI file given");
    return -1;
}

// A name from a DVI file shown in a message: bytes that could move the
// terminal or hide text are written as \xNN.
std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// What dvidot's font search made of one font definition.
struct fontdef {
    std::string name; // area and name, up to a NUL as the driver reads them
    int arealen = 0;
    int namelen = 0;
    int mag = 0;       // magnification number of the first file dvidot tries
    int res = 0;       // its resolution in dots per inch
    std::string found; // the file the search opened, empty when none
};

// Why a name must not reach mf's command line or a path; empty when it may.
std::string refusal(const fontdef &f) {
    if (f.arealen > 0)
        return "it has an area (directory part); fonts are made by name only";
    if (f.name.size() != static_cast<size_t>(f.arealen + f.namelen))
        return "it contains a NUL byte";
    if (f.name.empty())
        return "it is empty";
    if (f.name.size() > MAXNAMELEN)
        return "it is longer than 64 characters";
    for (unsigned char c : f.name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok)
            return "it contains [" + printable(std::string(1, static_cast<char>(c))) +
                   "]; only letters, digits, '-' and '_' are allowed";
    }
    return {};
}

// The DVI file name as dvidot forms it: a name without extension gets ".dvi".
std::string dvipathof(const std::string &arg) {
    size_t slash = arg.rfind('/');
    std::string base = slash == std::string::npos ? arg : arg.substr(slash + 1);
    return base.find('.') == std::string::npos ? arg + ".dvi" : arg;
}

// The driver state as the options left it, restored before each DVI file.
run_settings basesettings;

void setranks(const options &o) {
    fontst.pkrank = fontst.gfrank = fontst.pxlrank = -1;
    for (size_t i = 0; i < o.formats.size(); ++i)
        (o.formats[i] == "pk" ? fontst.pkrank : fontst.gfrank) = static_cast<int16_t>(i);
}

// Reads the font definitions of the DVI file at path through readpost, which
// computes each font's magnification number and runs dvidot's search for its
// file. False with a message in err when the file cannot be read.
bool collect(const std::string &path, const options &o, std::vector<fontdef> &fonts,
             std::string &err) {
    fonts.clear();
    settings = basesettings;
    // Each file is looked at as if dvidot were run on it alone: its own
    // substitution file, fresh font state.
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    settings.subarg = dir + base.substr(0, base.rfind('.')) + settings.subsuffix;
    closesubfile();
    resetfonts();
    setranks(o);

    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        err = "cannot open it: " + std::string(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode) || !dvi.dvistream.open(path)) {
        err = S_ISREG(st.st_mode) ? "cannot open it" : "not a regular file";
        return false;
    }
    int b0 = dvi.dvistream.getbyte(), b1 = dvi.dvistream.getbyte();
    if (b0 != 247 || b1 != 2) {
        dvi.dvistream.close();
        err = "not a DVI file (it does not start with the preamble of DVI format 2)";
        return false;
    }
    // The driver's messages (nearest neighbours, missing fonts) are the
    // search results we report ourselves; a fatal one is passed on.
    FILE *cap = std::tmpfile();
    FILE *sink = cap ? nullptr : std::fopen("/dev/null", "w");
    console = cap ? cap : sink ? sink : stderr;
    bool ok = true;
    try {
        readpost();
    } catch (const fatal_exit &) {
        ok = false;
    }
    std::vector<fontdef> defs;
    for (font_entry *f = fontst.fonthead; f; f = f->next) {
        fontdef d;
        d.name = f->name;
        d.arealen = f->arealen;
        d.namelen = f->namelen;
        nearmag(static_cast<uint32_t>(f->fontmag));
        d.mag = magnumber(magindex);
        d.res = fontresolution(d.mag);
        d.found = f->filename;
        defs.push_back(d);
    }
    freefonts();
    dvi.dvistream.close();
    closesubfile();
    console = stderr;
    if (sink)
        std::fclose(sink);
    if (cap) {
        if (!ok) {
            std::string text;
            std::rewind(cap);
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, cap)) > 0 && text.size() < 65536)
                text.append(buf, n);
            size_t at = text.find("FATAL--");
            if (at != std::string::npos) {
                at += 7;
                size_t end = text.find_first_of("\r\n", at);
                // The message may quote a font name from the file.
                err = printable(text.substr(at, end == std::string::npos ? end : end - at));
            }
        }
        std::fclose(cap);
    }
    if (!ok) {
        if (err.empty())
            err = "dvidot cannot read it";
        return false;
    }
    // The list runs from the last definition to the first.
    fonts.assign(defs.rbegin(), defs.rend());
    return true;
}

bool regularreadable(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

std::string wanted(const options &o, const fontdef &f, const std::string &format) {
    return o.dir + std::to_string(f.res) + "/" + f.name + "." + format;
}

// The wanted files that are not there for dvidot: the one its search opened
// counts as present, and so does any other readable one of the formats
// ranked after it. A file ranked before it was not readable.
std::vector<std::string> missingfiles(const options &o, const fontdef &f) {
    std::vector<std::string> missing;
    bool foundseen = false;
    for (const std::string &fmt : o.formats) {
        std::string w = wanted(o, f, fmt);
        if (w == f.found)
            foundseen = true;
        else if (!foundseen || !regularreadable(w))
            missing.push_back(w);
    }
    return missing;
}

bool makedirs(const std::string &path, std::string &err) {
    std::string cur;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        cur = path.substr(0, slash == std::string::npos ? path.size() : slash);
        pos = slash == std::string::npos ? path.size() : slash + 1;
        if (cur.empty() || cur == "." || cur == "..")
            continue;
        if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
            err = "cannot create directory " + cur + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (!path.empty() && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        err = path + " is not a directory";
        return false;
    }
    return true;
}

// Copies src to a temporary name beside dest and renames it into place, so
// that dvidot never opens half a font file.
bool placefile(const std::string &src, const std::string &dest, std::string &err) {
    size_t slash = dest.rfind('/');
    std::string dir = slash == std::string::npos ? "" : dest.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? dest : dest.substr(slash + 1);
    std::string tmpl = dir + "." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int out = mkstemp(name.data());
    if (out < 0) {
        err = "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
              std::strerror(errno);
        return false;
    }
    const std::string tmp = name.data();
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    char buf[65536];
    ssize_t n = 0;
    while (ok && (n = ::read(in, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
    }
    int saved = errno;
    if (in >= 0)
        ::close(in);
    mode_t mask = umask(0);
    umask(mask);
    if (ok)
        ok = fchmod(out, 0666 & ~mask) == 0 && fsync(out) == 0;
    if (::close(out) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), dest.c_str()) != 0)
        ok = false;
    if (!ok) {
        if (!saved)
            saved = errno;
        ::unlink(tmp.c_str());
        err = "cannot write " + dest + ": " + std::strerror(saved ? saved : EIO);
    }
    return ok;
}

std::string readfile(const std::string &path, size_t limit = 1 << 20) {
    std::string text;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return text;
    char buf[4096];
    size_t n;
    while (text.size() < limit && (n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    std::fclose(fp);
    return text;
}

bool startswith(const std::string &path, int b0, int b1) {
    std::string head = readfile(path, 2);
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == b0 &&
           static_cast<unsigned char>(head[1]) == b1;
}

// The first error of a Metafont transcript ("! ..." and the line after it).
std::string mferror(const std::string &transcript) {
    size_t at = transcript.rfind("! ", 0) == 0 ? 0 : transcript.find("\n! ");
    if (at == std::string::npos)
        return {};
    if (at > 0)
        ++at;
    size_t end = transcript.find('\n', at);
    if (end != std::string::npos)
        end = transcript.find('\n', end + 1);
    std::string e = transcript.substr(at, end == std::string::npos ? end : end - at);
    for (char &c : e)
        if (c == '\n')
            c = ' ';
    return printable(e.substr(0, 200));
}

// The temporary directory of the run, made at the first font to make. The
// directory of a font that failed is kept for its transcripts.
class workarea {
  public:
    ~workarea() {
        if (!root_.empty())
            ::rmdir(root_.c_str()); // only when nothing was kept
    }
    // A fresh directory for one font; empty with err set on failure.
    std::string fontdir(const std::string &key, std::string &err) {
        if (root_.empty()) {
            const char *t = std::getenv("TMPDIR");
            std::string tmpl = std::string(t && *t ? t : "/tmp") + "/dvidot-mkfonts.XXXXXX";
            std::vector<char> name(tmpl.begin(), tmpl.end());
            name.push_back('\0');
            if (!mkdtemp(name.data())) {
                err = "cannot create a temporary directory: " + std::string(std::strerror(errno));
                return {};
            }
            root_ = name.data();
        }
        std::string d = root_ + "/" + key;
        if (mkdir(d.c_str(), 0700) != 0) {
            err = "cannot create " + d + ": " + std::strerror(errno);
            return {};
        }
        return d;
    }
    static void discard(const std::string &dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

  private:
    std::string root_;
};

bool runstep(const std::vector<std::string> &argv, const std::string &dir, const std::string &out,
             int timeout, std::string &why) {
    spawn_result r = runprog(argv, dir, out, timeout);
    if (!r.started)
        why = r.error;
    else if (r.interrupted)
        why = argv[0] + " interrupted";
    else if (r.timedout)
        why = argv[0] + " did not finish within " + std::to_string(timeout) + " s";
    else if (r.termsig)
        why = argv[0] + " ended by signal " + std::to_string(r.termsig);
    else if (r.exitcode != 0)
        why = argv[0] + " exited with status " + std::to_string(r.exitcode);
    else
        return true;
    return false;
}

struct tally {
    int present = 0, made = 0, wouldmake = 0, failed = 0;
};

void failure(const std::string &what, const std::string &why, tally &t) {
    std::fprintf(stderr, "%s: %s: %s\n", PROG, what.c_str(), why.c_str());
    ++t.failed;
}

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " and ") + x;
    return s;
}

// Makes the missing files of one font. True when they are all in place.
bool makefont(const fontdef &f, const std::vector<std::string> &missing, const options &o,
              workarea &work, std::string &why) {
    const std::string res = std::to_string(f.res);
    std::string dir = work.fontdir(f.name + "-" + res, why);
    if (dir.empty())
        return false;
    const std::string gf = f.name + "." + res + "gf";
    // mf holds mag = RES/180 in fixed point, which lands on RES dpi in the
    // name of its output and in the font's hppp.
    const std::string cmd = "\\mode=lqlores; mag=" + res + "/180; nonstopmode; input " + f.name;
    if (!runstep({"mf", cmd}, dir, dir + "/mf.out", o.timeout, why)) {
        std::string e = mferror(readfile(dir + "/mf.out"));
        why += (e.empty() ? "" : ": " + e) + "; transcript in " + dir + "/mf.out";
        return false;
    }
    if (!startswith(dir + "/" + gf, 247, 131)) {
        why = "mf wrote no " + gf + "; transcript in " + dir + "/mf.out";
        return false;
    }
    bool needpk = false;
    for (const std::string &m : missing)
        needpk = needpk || m.ends_with(".pk");
    if (needpk) {
        // "./" keeps a name that begins with "-" from reading as an option.
        if (!runstep({"gftopk", "./" + gf, "./" + f.name + ".pk"}, dir, dir + "/gftopk.out",
                     o.timeout, why)) {
            why += "; its output is in " + dir + "/gftopk.out";
            return false;
        }
        if (!startswith(dir + "/" + f.name + ".pk", 247, 89)) {
            why = "gftopk wrote no PK file; see " + dir + "/gftopk.out";
            return false;
        }
    }
    if (!makedirs(o.dir + res, why))
        return false;
    for (const std::string &m : missing) {
        std::string src = dir + "/" + (m.ends_with(".pk") ? f.name + ".pk" : gf);
        if (!placefile(src, m, why))
            return false;
    }
    workarea::discard(dir);
    return true;
}

// Is the name of a Metafont source found by kpathsea? Empty why when it is.
bool metafontsource(const fontdef &f, const options &o, workarea &work, std::string &why) {
    std::string dir = work.fontdir(f.name + "-" + std::to_string(f.res) + "-src", why);
    if (dir.empty())
        return false;
    std::string out = dir + "/kpsewhich.out";
    std::string err;
    bool ran = runstep({"kpsewhich", "--", f.name + ".mf"}, dir, out, o.timeout, err);
    std::string text = readfile(out, 4096);
    workarea::discard(dir);
    if (ran && text.find(".mf") != std::string::npos)
        return true;
    if (!ran && err.find("exited with status") == std::string::npos) {
        why = "cannot look for its Metafont source: " + err;
        return false;
    }
    why = "not a Metafont font: kpsewhich finds no " + f.name +
          ".mf (a Type 1 or virtual font cannot be made here)";
    return false;
}

} // namespace

int mkfonts_main(int argc, char **argv) {
    progname = PROG;
    // Progress and failures in the order they happen, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setdefaults();
    options o;
    bool dirgiven;
    if (int rc = parseargs(argc, argv, o, dirgiven); rc >= 0)
        return rc;
    if (!dirgiven)
        o.dir = settings.texfonts;
    if (!o.mag.empty()) {
        // Exactly dvidot's -m, warnings included.
        console = stderr;
        std::string sw = "-m" + o.mag;
        option(sw.c_str());
    }
    settings.texfonts = o.dir;
    settings.silent = true;
    settings.logging = false;
    settings.tracebits = 0;
    basesettings = settings;
    catchinterrupts();

    tally t;
    workarea work;
    std::set<std::pair<std::string, int>> seen;
    std::set<std::string> refused;
    for (const std::string &arg : o.dvifiles) {
        if (interrupted())
            break;
        const std::string path = dvipathof(arg);
        std::vector<fontdef> fonts;
        std::string err;
        if (!collect(path, o, fonts, err)) {
            failure(printable(path), err, t);
            continue;
        }
        std::vector<fontdef> made;
        for (const fontdef &f : fonts) {
            if (interrupted())
                break;
            std::string why = refusal(f);
            if (!why.empty()) {
                // A NUL ends the name as the driver keeps it; what follows is
                // not shown.
                std::string shown = printable(f.name);
                if (f.name.size() != static_cast<size_t>(f.arealen + f.namelen))
                    shown += "\\x00...";
                if (refused.insert(shown).second)
                    failure("font name [" + shown + "] refused", why, t);
                continue;
            }
            if (!seen.insert({f.name, f.res}).second)
                continue;
            const std::string what = f.name + " at " + std::to_string(f.res) + " dpi";
            std::vector<std::string> missing = missingfiles(o, f);
            if (missing.empty()) {
                std::printf("%s: already present in %s\n", what.c_str(),
                            printable(f.found).c_str());
                ++t.present;
                continue;
            }
            std::string instead;
            if (!f.found.empty() && f.found != wanted(o, f, o.formats[0]))
                instead = " (dvidot would use " + printable(f.found) + ")";
            if (!metafontsource(f, o, work, why)) {
                failure(what, why, t);
                continue;
            }
            if (o.dryrun) {
                std::printf("%s: would make %s%s\n", what.c_str(), joined(missing).c_str(),
                            instead.c_str());
                ++t.wouldmake;
                continue;
            }
            if (!makefont(f, missing, o, work, why)) {
                failure(what, "not made: " + why, t);
                continue;
            }
            std::printf("%s: made %s%s\n", what.c_str(), joined(missing).c_str(), instead.c_str());
            ++t.made;
            made.push_back(f);
        }
        if (made.empty())
            continue;
        // The proof: dvidot's own search now opens every font made at its
        // exact name.
        if (!collect(path, o, fonts, err)) {
            failure(printable(path), err, t);
            continue;
        }
        for (const fontdef &m : made)
            for (const fontdef &f : fonts)
                if (f.name == m.name && f.res == m.res && !missingfiles(o, f).empty()) {
                    failure(m.name + " at " + std::to_string(m.res) + " dpi",
                            "made, but dvidot does not find " + wanted(o, m, o.formats[0]), t);
                    --t.made;
                    break;
                }
    }
    if (interrupted()) {
        std::fprintf(stderr, "%s: interrupted\n", PROG);
        return 1;
    }
    std::printf("%s: %d present, %d %s, %d failed\n", PROG, t.present,
                o.dryrun ? t.wouldmake : t.made, o.dryrun ? "to make" : "made", t.failed);
    return t.failed ? 1 : 0;
}
