#include "fonts/fontsearch.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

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

namespace {
bool subon = true;
FILE *subfp = nullptr;
std::string subopened;

bool opensub() {
    const std::string tries[] = {
        settings.subarg,
        settings.subbase + settings.subsuffix,
        settings.texinputs + settings.subbase + settings.subsuffix,
    };
    for (const std::string &path : tries) {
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
} // namespace

void closesubfile() {
    if (subfp)
        std::fclose(subfp);
    subfp = nullptr;
    subon = true;
    subopened.clear();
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
    std::rewind(subfp);
    int lineno = 0;
    char line[258];
    // A line holds at most 256 characters; a longer one is read in pieces.
    while (std::fgets(line, 257, subfp)) {
        ++lineno;
        // "%" starts a comment and "." separates a name from its
        // magnification number.
        char *p = line;
        for (; *p && *p != '%' && *p != '\r' && *p != '\n'; ++p)
            if (*p == '.')
                *p = ' ';
        *p = 0;
        // Tokens cannot exceed the line, so these buffers cannot overflow.
        char from[258], to[258];
        int mag = 0, tomag = 0;
        int n = std::sscanf(line, " %257s %d -> %257s %d", from, &mag, to, &tomag);
        if (n == 4) {
            if (mag != m)
                continue;
        } else {
            n = std::sscanf(line, " %257s -> %257s", from, to);
            if (n == 2) {
                tomag = 0;
            } else {
                if (n <= 0)
                    continue; // blank or comment only
                warnmsg(fmtmsg("fontsub():  Bad font substitution at line %d in file [%s]: [%s]",
                               lineno, subopened.c_str(), line));
                continue;
            }
        }
        if (nocasecmp(from, name.c_str()) == 0) {
            subname = to;
            submag = static_cast<int16_t>(tomag);
            return true;
        }
    }
    return false;
}
