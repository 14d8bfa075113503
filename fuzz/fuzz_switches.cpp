// The input is a command line: arguments separated by newline or NUL bytes
// (empty ones are left out). The driver runs on it in-process as the program
// entry does, after fixed switches that point it at the fixtures' fonts and
// substitution files (the input's own -e and -f switches come later and may
// override them), on the fixed DVI files of fixtures::switches_files().
//
// Arguments that do not start with "-" are DVI files: only the fixtures'
// names (sw.dvi, two.dvi, sw, none.dvi) are kept, and sw.dvi is added when
// the input does not end with one, so that the switches always meet a file.
// A -f or -e value that could name a file outside the work directory (an
// absolute path, or one with "..") drops its argument: the run must stay
// inside the work directory and never read a device that does not end.
//
// Beyond the harness's checks of every run: the settings the switches leave
// stay inside the data model (a legal magnification, 1 to 256 copies, at
// most MAXRANGES page ranges, 8 trace bits).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/settings.h"
#include "fixtures.h"
#include "fonts/magtable.h"
#include "harness.h"

namespace {
const std::string_view dvinames[] = {"sw.dvi", "two.dvi", "sw", "none.dvi"};

bool isdvifile(std::string_view a) {
    for (std::string_view n : dvinames)
        if (a == n)
            return true;
    return false;
}

// The path a switch names, if any: the text after -f, or after the last "=" of -e.
bool leaveswork(const std::string &a) {
    if (a.size() < 2)
        return false;
    std::string_view value;
    const char letter = a[1];
    if (letter == 'f' || letter == 'F') {
        value = std::string_view(a).substr(2);
    } else if (letter == 'e' || letter == 'E') {
        const size_t eq = a.rfind('=');
        if (eq == std::string::npos)
            return false;
        value = std::string_view(a).substr(eq + 1);
    } else {
        return false;
    }
    return (!value.empty() && value[0] == '/') || value.find("..") != std::string_view::npos;
}

void checksettings() {
    bool legal = false;
    for (int i = 0; i < NMAGS; ++i)
        legal = legal || magnumber(i) == settings.usermag;
    if (!legal)
        fuzzharness::fail("the magnification is not a legal one", std::to_string(settings.usermag));
    if (settings.ncopies < 1 || settings.ncopies > 256)
        fuzzharness::fail("copies outside 1..256", std::to_string(settings.ncopies));
    if (settings.nranges < 0 || settings.nranges > MAXRANGES)
        fuzzharness::fail("page ranges outside 0..MAXRANGES", std::to_string(settings.nranges));
    if (settings.tracebits > 0xFF)
        fuzzharness::fail("trace bits beyond the low 8", std::to_string(settings.tracebits));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzharness::init(argc, argv);
    for (const auto &[path, bytes] : fixtures::switches_files())
        support::writefile(path, bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args = {"-eTEXFONTS=" + fixtures::fontdir, "-eTEXINPUTS=inputs/",
                                     "-eFONTLIST=PK-GF-PXL"};
    bool endsinfile = false;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0 && data[i] != '\n')
            continue;
        std::string a(reinterpret_cast<const char *>(data) + start, i - start);
        start = i + 1;
        if (a.empty())
            continue;
        if (a[0] == '-') {
            if (leaveswork(a))
                continue;
            endsinfile = false;
        } else {
            if (!isdvifile(a))
                continue;
            endsinfile = true;
        }
        args.push_back(a);
    }
    if (!endsinfile)
        args.push_back("sw.dvi");
    fuzzharness::run(args);
    checksettings();
    return 0;
}
