/*
 * Turns the argument list into an options object in one pass from left to right. Each argument is
 * either a DVI file name or is looked up in a table whose entries check the value and store it.
 * The first error ends the pass with its message, and a request for help ends it at once, so
 * options may be half filled then. An option given twice keeps its last value, while file names
 * add up in the order given.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace {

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
    // At least one digit is required, so "-", "." and "+." are refused, while ".5" and "-2" pass.
    return digit && s.size() <= 16;
}

// Splits at the commas and ignores case and repeats: "PK,gf,pk" gives pk, gf. The order of first
// mention is kept because driversettings turns it into the ranks of the search. An empty piece, as
// in "pk," or an empty text, is refused; out may then hold the formats before it.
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

// A whole decimal number from lo to hi, else false.
bool number(const std::string &v, long lo, long hi, int &out) {
    char *end = nullptr;
    // strtol reports overflow through errno alone and does not clear it on success, so an old
    // error would refuse a good number.
    errno = 0;
    long n = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
    // The test for an empty value comes first, since end is still null then. *end refuses text
    // after the digits, as in "4x", and the range check makes the cast to int lossless.
    if (v.empty() || *end || errno || n < lo || n > hi)
        return false;
    out = static_cast<int>(n);
    return true;
}

// One option: its names, whether it takes a value, and what it does with
// it; set returns the usage error, empty when the value is taken.
struct option {
    const char *shortname; // "-d", or null
    const char *longname;  // "--dir"
    bool takesvalue;
    // Null marks the help option, which parseoptions must catch before it calls set.
    std::string (*set)(const std::string &value, options &o);
};

const option table[] = {
    {"-h", "--help", false, nullptr},
    {"-n", "--dry-run", false,
     [](const std::string &, options &o) {
         o.dryrun = true;
         return std::string();
     }},
    {"-d", "--dir", true,
     [](const std::string &v, options &o) {
         if (v.empty())
             return std::string("empty DIR");
         // The directory is put in front of "RES/NAME.pk" as it stands, so "fonts" has to become
         // "fonts/".
         o.dir = v.back() == '/' ? v : v + "/";
         o.dirgiven = true;
         return std::string();
     }},
    {nullptr, "--formats", true,
     [](const std::string &v, options &o) {
         return parseformats(v, o.formats) ? std::string()
                                           : "--formats takes pk, gf or pk,gf, not \"" + v + "\"";
     }},
    {"-m", "--mag", true,
     [](const std::string &v, options &o) {
         if (v.empty() || !magtext(v))
             return "-m takes a number such as 1, 0.5, -2 or 1000, not \"" + v + "\"";
         o.mag = v;
         return std::string();
     }},
    {"-j", "--jobs", true,
     [](const std::string &v, options &o) {
         return number(v, 1, MAXJOBS, o.jobs)
                    ? std::string()
                    : "-j takes a number of fonts from 1 to " + std::to_string(MAXJOBS);
     }},
    {nullptr, "--prefer", true,
     [](const std::string &v, options &o) {
         if (v == "metafont")
             o.prefer = preference::metafont;
         else if (v == "type1")
             o.prefer = preference::type1;
         else
             return "--prefer takes metafont or type1, not \"" + v + "\"";
         return std::string();
     }},
    {nullptr, "--timeout", true,
     [](const std::string &v, options &o) {
         return number(v, 1, 86400, o.timeout)
                    ? std::string()
                    : std::string("--timeout takes a number of seconds from 1 to 86400");
     }},
};

// The option that a names, and its value when it carries one ("-dDIR",
// "--dir=DIR"); null when a names none.
const option *lookup(const std::string &a, std::string &value, bool &inline_value) {
    inline_value = false;
    for (const option &op : table) {
        const std::string s = op.shortname ? op.shortname : "", l = op.longname;
        // The exact names are tried before the joined forms; otherwise "-d" alone would count as
        // carrying an empty value instead of taking the next argument.
        if ((!s.empty() && a == s) || a == l)
            return &op;
        if (!op.takesvalue)
            continue;
        if (a.rfind(l + "=", 0) == 0) {
            value = a.substr(l.size() + 1);
            inline_value = true;
            return &op;
        }
        // The rest of the argument is the value: "-j4" gives "4" and "-m-2" gives "-2". Options
        // without a value never get here, so "-nj" is unknown and short options cannot be bundled.
        if (!s.empty() && a.rfind(s, 0) == 0 && a.rfind("--", 0) != 0) {
            value = a.substr(s.size());
            inline_value = true;
            return &op;
        }
    }
    return nullptr;
}

cmdline wrong(const std::string &error) { return {cmdline::usage, error}; }

} // namespace

cmdline parseoptions(const std::vector<std::string> &args, options &o) {
    bool optionsdone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // After "--" a name such as "-a.dvi" is a file. A lone "-" is too short to be an option
        // and is refused in here, even after "--".
        if (optionsdone || a.size() < 2 || a[0] != '-') {
            if (a.empty())
                return wrong("empty file name");
            if (a == "-")
                return wrong("unknown option \"-\"");
            o.dvifiles.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsdone = true;
            continue;
        }
        std::string value;
        bool given;
        const option *op = lookup(a, value, given);
        if (!op)
            return wrong("unknown option \"" + a + "\"");
        if (!op->set)
            return {cmdline::help, {}};
        if (op->takesvalue && !given) {
            if (i + 1 >= args.size())
                return wrong(a + " needs a value");
            // The next argument is taken whatever it looks like, which lets "-m -2" work; the
            // increment keeps it from being read again as an option or a file.
            value = args[++i];
        }
        if (std::string error = op->set(value, o); !error.empty())
            return wrong(error);
    }
    if (o.dvifiles.empty())
        return wrong("no DVI file given");
    return {};
}
