#include "fonts/fontsearch.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include "driver/diag.h"
#include "driver/settings.h"
#include "fonts/fonts.h"
#include "platform/stream.h"
#include "platform/text.h"

int fontresolution(int m) {
    // The nearest integer to m / 5; m / 5 is never halfway for integer m.
    double q = (m + 3) / 5.0;
    int res = static_cast<int>(q);
    if (q == res)
        --res;
    return res;
}

std::vector<std::string> fntnames(const std::string &dir, const std::string &name, int m) {
    const int res = fontresolution(m);
    std::vector<std::string> names;
    for (int p = 0; p < 12; ++p) {
        if (p == fontst.gfrank)
            names.push_back(dir + std::to_string(res) + "/" + name + ".gf");
        else if (p == fontst.pkrank)
            names.push_back(dir + std::to_string(res) + "/" + name + ".pk");
        else if (p == fontst.pxlrank)
            names.push_back(dir + std::to_string(m) + "/" + name + ".pxl");
    }
    return names;
}

std::vector<std::string> subfilepaths() {
    return {settings.subarg, settings.subbase + settings.subsuffix,
            settings.texinputs + settings.subbase + settings.subsuffix};
}

namespace {
bool subon = true;
FILE *subfp = nullptr;
std::string subopened;

bool opensub() {
    for (const std::string &path : subfilepaths()) {
        subopened = path;
        // Only a regular file: a device or FIFO named by -f would block the
        // run or never end.
        const int fd = path.empty() ? -1 : openregular(path);
        subfp = fd >= 0 ? fdopen(fd, "r") : nullptr;
        if (fd >= 0 && !subfp)
            ::close(fd);
        opentrace(subfp, path.c_str(), "r");
        if (subfp)
            return true;
    }
    return false;
}

// The substitution file as one DVI file sees it, read at its first lookup:
// the lines that name a substitute, by font name, and the bad lines, each
// reported the first time a lookup passes it (after that every lookup
// would repeat it: 99 magnifications for each missing font).
struct subline {
    long lineno;
    bool anymag; // the two-item form: at every magnification
    int mag;
    int tomag;
    std::string to;
};
struct badline {
    long lineno;
    std::string text;
};
bool subread = false;
std::unordered_map<std::string, std::vector<subline>> subs; // by name in upper case
std::vector<badline> badlines;
size_t nextbad = 0; // the first bad line not yet reported

// A line holds at most 256 characters, up to its comment.
constexpr size_t MAXLINE = 256;
// Lines kept of one file (substitutions and bad lines): far more than any
// substitution file has, and a bound on the memory when -f names some other
// file by mistake.
constexpr size_t MAXSUBLINES = 100000;

std::string upperof(const std::string &s) {
    std::string u = s;
    for (char &c : u)
        c = static_cast<char>(upper(static_cast<unsigned char>(c)));
    return u;
}

// Reads the next line of the file; false at its end. cut is the line up to
// the first NUL, "%" (a comment runs to the end of the line), CR or LF,
// with every "." made a blank (a point may separate a name from its
// magnification number), and at most MAXLINE characters: toolong tells
// that there were more.
bool readline(FILE *fp, std::string &cut, bool &toolong) {
    cut.clear();
    toolong = false;
    bool any = false, stopped = false;
    for (int c; (c = std::getc(fp)) != EOF;) {
        any = true;
        if (c == '\n')
            break;
        if (stopped)
            continue;
        if (c == 0 || c == '%' || c == '\r') {
            stopped = true;
        } else if (cut.size() == MAXLINE) {
            toolong = true;
            stopped = true;
        } else {
            cut += c == '.' ? ' ' : static_cast<char>(c);
        }
    }
    return any;
}

void readsubs() {
    subread = true;
    subs.clear();
    badlines.clear();
    nextbad = 0;
    std::rewind(subfp);
    std::string line;
    bool toolong;
    size_t kept = 0;
    for (long lineno = 1; readline(subfp, line, toolong); ++lineno) {
        // Tokens cannot exceed the line, so these buffers cannot overflow.
        char from[MAXLINE + 2], to[MAXLINE + 2];
        int mag = 0, tomag = 0;
        const bool four = !toolong && std::sscanf(line.c_str(), " %257s %d -> %257s %d", from, &mag,
                                                  to, &tomag) == 4;
        // A line that is too long counts as one item: a bad line.
        const int n = four      ? 4
                      : toolong ? 1
                                : std::sscanf(line.c_str(), " %257s -> %257s", from, to);
        if (n <= 0)
            continue; // blank or comment only
        if (kept++ == MAXSUBLINES) {
            warnmsg(fmtmsg("fontsub():  More than %d lines in file [%s]: the rest of it is "
                           "ignored",
                           static_cast<int>(MAXSUBLINES), subopened.c_str()));
            return;
        }
        if (four)
            subs[upperof(from)].push_back({lineno, false, mag, tomag, to});
        else if (n == 2)
            subs[upperof(from)].push_back({lineno, true, 0, 0, to});
        else
            badlines.push_back({lineno, line});
    }
}
} // namespace

void resetsubs() {
    subread = false;
    subs.clear();
    badlines.clear();
    nextbad = 0;
}

void closesubfile() {
    if (subfp)
        std::fclose(subfp);
    subfp = nullptr;
    subon = true;
    subopened.clear();
    resetsubs();
}

bool fontsub(std::string &subname, int16_t &submag, const std::string &name, int m) {
    subname.clear();
    submag = 0;
    if (!subon)
        return false;
    if (!subfp && !opensub()) {
        subon = false; // no substitution for the rest of the run
        return false;
    }
    if (!subread)
        readsubs();
    // The first line that applies: one of the two-item form, or of the
    // four-item form at exactly this magnification.
    const subline *hit = nullptr;
    if (auto it = subs.find(upperof(name)); it != subs.end())
        for (const subline &l : it->second)
            if (l.anymag || l.mag == m) {
                hit = &l;
                break;
            }
    // A scan of the file from its start would have passed the bad lines
    // before that line, or all of them.
    const long upto = hit ? hit->lineno : LONG_MAX;
    for (; nextbad < badlines.size() && badlines[nextbad].lineno < upto; ++nextbad)
        warnmsg(fmtmsg("fontsub():  Bad font substitution at line %ld in file [%s]: [%s]",
                       badlines[nextbad].lineno, subopened.c_str(),
                       badlines[nextbad].text.c_str()));
    if (!hit)
        return false;
    subname = hit->to;
    submag = static_cast<int16_t>(hit->tomag);
    return true;
}
