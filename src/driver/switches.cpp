/*
 * Turns each command-line switch into a value in settings. option picks the case by the second
 * character and hands the text after it to a parser for numbers, lengths, magnifications, page
 * ranges or name=value pairs. Switches act in the order given, on top of the defaults already in
 * settings, so a later one can replace an earlier value. A switch that cannot be understood ends
 * the run through fatalmsg, which throws.
 */
#include "driver/switches.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "driver/settings.h"
#include "fonts/magtable.h"
#include "platform/numeric.h"
#include "platform/text.h"

void showbanner() {
    conline((std::string("[ZuD82 ADU Rivividevu Version ") + VERSION + "]").c_str());
    conline((std::string("[") + DEVICENAME + "]").c_str());
}

// Prints the banner even when -q was given. The help command is the current setting, so an earlier
// -eDVIHELP=... shows up here.
void showusage() {
    showbanner();
    conline(("Usage: " + progname +
             " {-a} {-b} {-c#} {-d#} {-eENVNAME=value} {-ffontsubfile} {-l} {-m#} {-o#:#:#} "
             "{-o#:#} {-o#} {-p} {-x#{units}} {-y#{units}} dvifile(s)")
                .c_str());
    conline("For documentation on this program, try the operating command(s):");
    conline(settings.dvihelp.c_str());
    conline("");
}

// A decimal integer as the C library's atoi reads it (leading blanks, a
// sign, digits, the rest ignored), accumulated modulo 2^32 so that no
// input can overflow.
static int32_t readint(const char *s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')
        ++s;
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    // Unsigned arithmetic wraps where signed would be undefined: "4294967297" gives 1. Text
    // without digits gives 0.
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10u + static_cast<uint32_t>(*s++ - '0');
    return static_cast<int32_t>(neg ? 0u - v : v);
}

// One %d conversion of sscanf: blanks, sign, at least one digit.
static bool scanint(const char *&s, int32_t &out) {
    const char *p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    if (!(*p >= '0' && *p <= '9'))
        return false;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9')
        v = v * 10u + static_cast<uint32_t>(*p++ - '0');
    out = static_cast<int32_t>(neg ? 0u - v : v);
    s = p;
    return true;
}

// msg may point into msgbuf; it survives showusage, which does not call fmtmsg.
[[noreturn]] static void badswitch(const char *msg) {
    showusage();
    fatalmsg(msg);
}

// Converts a length with its unit to inches: "-5.08cm" becomes 5.08, then 5.08 / 2.54 = 2, then
// -2. The sign is set aside first so that the fraction adds to the size of the number.
double inch(const char *text) {
    const char *p = text;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    double value = 0.0;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        // The divisor grows tenfold with each digit: ".25" adds 2/10 and then 5/100.
        double divisor = 10.0;
        while (*p >= '0' && *p <= '9') {
            value = value + (*p++ - '0') / divisor;
            divisor *= 10.0;
        }
    }
    // With divide set, factor is the number of units in an inch; otherwise it is the length of one
    // unit in inches.
    static const struct {
        const char *unit;
        double factor;
        bool divide;
    } units[] = {
        {"in", 1.0, false},
        {"cm", 2.54, true},
        {"pt", 72.27, true},
        {"bp", 72.0, true},
        {"cc", 0.1776685169020093, false},
        {"dd", 0.014805709741834108, false},
        {"mm", 25.4, true},
        {"pc", 0.16604400166044003, false},
        {"sp", 4736286.72, true},
    };
    // The whole rest of the text must match a unit, so a bare number or trailing characters end in
    // the fatal message below.
    for (const auto &u : units) {
        if (nocasecmp(p, u.unit) == 0) {
            value = u.divide ? value / u.factor : value * u.factor;
            return neg ? -value : value;
        }
    }
    fatalmsg(fmtmsg("inch():  Unrecognized dimension string [%s];\nexpected one of bp, cc, cm, dd, "
                    "in, mm, pc, pt or sp\n",
                    text));
}

// Takes a step from -15 to 15, halves included, or else a magnification number, and returns the
// nearest entry of the magnification table. Warnings go to the caller's list, so this function
// prints nothing itself.
int32_t magnification(const char *arg, std::vector<std::string> &warnings) {
    // x counts half steps, each a factor of the square root of 1.2, which makes "0.5" a whole
    // power.
    double x;
    if (std::strchr(arg, '.')) {
        x = 2.0 * std::atof(arg);
    } else {
        // Read in 32 bits: doubling a 16-bit number would wrap for large
        // requests, and the warning should name what was asked for.
        x = 2.0 * static_cast<double>(readint(arg));
    }
    int32_t mag;
    if (x == 0.0) {
        // Step 0 means no enlargement: the run magnification itself.
        mag = 868;
    } else if (x >= -30 && x <= 30) {
        // Step 1 gives x = 2 and 868 * 1.2 + 0.5 = 1042.1, so mag is 1042. Step -1 gives 868 / 1.2
        // + 0.5 = 723.8, so mag is 723.
        double s = std::sqrt(1.2);
        double f = x > 0 ? std::pow(s, x) : 1.0 / std::pow(s, -x);
        mag = trunc32(868.0 * f + 0.5);
    } else {
        mag = trunc32(x / 2 + 0.5);
    }
    // nearmag leaves its answer in magindex, which the lines below read.
    nearmag(static_cast<uint32_t>(mag));
    int32_t legal = magnumber(magindex);
    if (legal == mag)
        return mag;
    // The list stores a copy of the text, which matters because the next fmtmsg reuses the buffer.
    warnings.push_back(fmtmsg("option():  Requested magnification %d not available.", mag));
    // Keeps i - 1 inside the table: when the smallest entry was chosen, the family shown starts
    // with it.
    int i = magindex < 1 ? 1 : magindex;
    // At the top of the table there is no entry above the largest one; the
    // family is then shown ending with the largest entry again.
    int above = i + 1 < NMAGS ? i + 1 : NMAGS - 1;
    warnings.push_back(
        fmtmsg("  Magnification reset to nearest legal value %d in family ..%d..%d..%d..", legal,
               magnumber(i - 1), magnumber(i), magnumber(above)));
    return legal;
}

static void magswitch(const char *arg) {
    std::vector<std::string> warnings;
    settings.usermag = magnification(arg, warnings);
    // No DVI file has named the log while dvidot_main parses switches, so these warnings reach the
    // console only.
    for (const std::string &w : warnings)
        warnmsg(w.c_str());
}

// Reads first:last:step with the later parts optional: "-o2:10:4" stores 2, 10, 4 and "-o5" stores
// 5, 5, 1. Negative pages are stored as they are; dvifile counts them from the end once the number
// of pages is known.
static void rangeswitch(const char *sw) {
    const char *arg = sw + 2;
    int32_t v[3] = {0, 0, 0};
    // k counts the numbers read, and decides below which parts get defaults.
    int k = 0;
    const char *p = arg;
    while (k < 3) {
        if (k > 0) {
            if (*p != ':')
                break;
            ++p;
        }
        if (!scanint(p, v[k]))
            break;
        ++k;
    }
    if (k == 0)
        badswitch(fmtmsg("option():  %s is not a legal page number switch", sw));
    // Checked before the slot is touched, as pageranges has exactly MAXRANGES entries.
    if (settings.nranges >= MAXRANGES) {
        showusage();
        fatalmsg(fmtmsg("option():  %s: too many page ranges (at most %d)", sw, MAXRANGES));
    }
    page_range &r = settings.pageranges[settings.nranges];
    r.first = v[0];
    r.last = v[1];
    r.step = v[2];
    if (k == 1) {
        // A single number may hold only digits and signs, which refuses "-o5x" and also "-o2:",
        // where the second number is absent.
        for (const char *q = arg; *q; ++q)
            if (!((*q >= '0' && *q <= '9') || *q == '-' || *q == '+'))
                badswitch(fmtmsg("option():  %s is not a legal page number switch", sw));
        r.last = r.first;
        r.step = 1;
    } else if (k == 2) {
        r.step = 1;
    } else {
        // Negating INT32_MIN would overflow, so it becomes INT32_MAX.
        r.step = r.step == INT32_MIN ? INT32_MAX : r.step < 0 ? -r.step : r.step;
        // dvifile takes a remainder by step, so zero must not get through.
        if (r.step == 0)
            r.step = 1;
    }
    // Counted last, so a refused switch adds no range.
    ++settings.nranges;
}

static void envswitch(const char *sw) {
    const char *eq = std::strrchr(sw, '=');
    if (!eq)
        badswitch(fmtmsg("option():  Bad switch [%s]--expected -eENVNAME=value", sw));
    // option has seen two characters before this, neither of them "=", so eq is never before sw +
    // 2.
    std::string name(sw + 2, eq);
    std::string value(eq + 1);
    struct {
        const char *name;
        std::string *setting;
    } names[] = {
        {"DVIHELP", &settings.dvihelp},
        {"FONTLIST", &settings.fontlist},
        {"TEXFONTS", &settings.texfonts},
        {"TEXINPUTS", &settings.texinputs},
    };
    // Names match in either case, and the value goes straight into the setting, replacing what the
    // environment gave. An empty value empties it.
    for (auto &n : names) {
        if (nocasecmp(name.c_str(), n.name) == 0) {
            *n.setting = value;
            return;
        }
    }
    std::string cut(sw, eq);
    std::string msg = "option():  Bad switch [" + cut + "]--expected one of:";
    for (auto &n : names)
        msg += std::string(" ") + n.name;
    showusage();
    fatalmsg(msg.c_str());
}

void option(const char *sw) {
    if (sw[0] != '-')
        return;
    // For a lone "-" arg stays on the terminating NUL instead of passing it; the default case then
    // refuses the switch.
    const char *arg = sw[1] ? sw + 2 : sw + 1;
    switch (upper(static_cast<unsigned char>(sw[1]))) {
    case 'A':
        settings.fontbuffer = true;
        break;
    case 'B':
        settings.reverseorder = true;
        break;
    case 'C': {
        // Only the low 16 bits count, then the range 1 to 256 applies: "-c0" gives 1, and "-c-1"
        // becomes 65535 and so 256.
        uint16_t n = static_cast<uint16_t>(readint(arg));
        settings.ncopies = static_cast<int16_t>(n < 1 ? 1 : (n > 256 ? 256 : n));
        break;
    }
    case 'D':
        // Bits add up over several switches: -d8 and -d16 together give 24.
        settings.tracebits |= static_cast<uint16_t>(readint(arg) & 0xFF);
        break;
    case 'E':
        envswitch(sw);
        break;
    case 'F':
        settings.subarg = arg;
        break;
    case 'L':
        settings.logging = false;
        break;
    case 'M':
        magswitch(arg);
        break;
    case 'O':
        rangeswitch(sw);
        break;
    case 'P':
        // Not final: dvidot_main turns it on again after the last switch when -o or -b was given.
        settings.postfonts = false;
        break;
    case 'Q':
        settings.silent = true;
        break;
    case 'R':
        settings.runlength = true;
        break;
    // Accepted without effect, where an unknown letter would be fatal.
    case 'T':
        break;
    case 'X':
        settings.xoffset = inch(arg);
        break;
    case 'Y':
        settings.yoffset = inch(arg);
        break;
    default:
        badswitch(fmtmsg("option():  %s is not a legal switch", sw));
    }
}
