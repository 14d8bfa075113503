// Running the TeX font and DVI tools (pktype, gftype, dvitype, gftopk, mf, ...) as oracles, and
// reading their dumps back into bitmaps.
#pragma once

#include "support/proc.h"
#include "support/tempdir.h"
#include "testlib/bytes.h"
#include "testlib/glyph.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testlib {

// A fresh directory under the system temporary directory, removed with its contents when the
// object goes away (the one of tests/support).
using tempdir = support::tempdir;

// The full path of an executable found on PATH, or nothing (proc::find).
inline std::optional<std::filesystem::path> findprogram(const std::string &name) {
    return proc::find(name);
}

// Skips the current GoogleTest test when a program is not on PATH.
#define TESTLIB_REQUIRE_PROGRAM(name)                                                              \
    do {                                                                                           \
        if (!proc::have(name))                                                                     \
            GTEST_SKIP() << name << " is not on PATH";                                             \
    } while (0)

struct runresult {
    int status = -1;    // exit status; -1 when the program did not exit normally or not start
    std::string output; // standard output and standard error, interleaved
};

// Runs argv[0] (looked up on PATH) with the arguments as given, without a shell, in directory
// dir, with standard input from /dev/null and TEXFONTS removed from the environment (kpathsea
// would take it as its font metric path): proc::run of tests/support for the TeX tools.
runresult runprogram(const std::vector<std::string> &argv, const std::filesystem::path &dir);
// The path kpsewhich gives for a file of the TeX installation (cmr10.tfm, 8r.enc, ...); empty
// when it finds none.
std::string kpsewhich(const std::string &name);
// Every file of the installation with the given extension (".vf", ".enc") in the directories
// that kpsewhich expands the search path variable to ("$VFFONTS"), by file name; where a name is
// in several directories, the first in search order, the one kpathsea would find. Empty when
// kpsewhich is missing.
std::map<std::string, std::filesystem::path> installedfiles(const std::string &pathvar,
                                                            const std::string &extension);
// Writes bytes as filename into a fresh tempdir and runs argv there (a tool on one file).
runresult runon(const bytevector &bytes, const std::string &filename,
                const std::vector<std::string> &argv);

// The lines of a listing of dvitype, gftype or pktype that carry a complaint: the tools mark
// every error and every mismatch with a '!'.
std::string complaints(const std::string &listing);

// Black pixels as (m, n) positions relative to the reference point, m to the right and n
// upwards, the way GF and PK place a glyph: pixel (x, y) of a bitmap with offsets hoff, voff is
// at (x - hoff, voff - y). Two glyphs look the same when their ink sets are equal, whatever the
// white margins of their boxes.
using inkset = std::set<std::pair<int, int>>;
inkset inkof(const bitmap &b, int hoff, int voff);

// One character of a pktype listing.
struct pktypechar {
    long offset = 0; // of the flag byte
    int flag = 0;
    uint32_t code = 0;
    uint32_t packetlength = 0; // as pktype shows it: the whole packet, flag byte included
    int dyn_f = 0;
    int32_t tfm = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    int width = 0;
    int height = 0;
    int hoff = 0;
    int voff = 0;
    bool repeatcounts = false; // the run counts used a repeat count
    testlib::bitmap bitmap{};  // decoded from the run counts or the bitmap rows
};

// A pktype listing: the preamble fields and the characters in file order.
struct pktypefile {
    std::string comment{};
    uint32_t designsize = 0;
    uint32_t checksum = 0;
    uint32_t hppp = 0;
    uint32_t vppp = 0;
    std::vector<pktypechar> chars{};
};

// Reads a pktype listing; decodes the run counts ("(white)", "black", "[repeat]") and the
// bitmap rows into bitmaps. Throws std::runtime_error on text it cannot follow or run counts
// that do not fill the box exactly.
pktypefile parsepktype(const std::string &listing);

// One character image of a `gftype -i` listing.
struct gftypechar {
    long offset = 0;
    uint32_t code = 0;               // the code with its extension: c + 256 * extension
    int leftm = 0;                   // m of the image's first column
    int topn = 0;                    // n of the image's first row
    std::vector<std::string> rows{}; // '*' black, ' ' white, trailing blanks dropped
    bool clipped = false;            // gftype said the character was too large to show in full
    inkset ink() const;
};

// Reads the character images of a `gftype -i` listing.
std::vector<gftypechar> parsegftypeimages(const std::string &listing);

} // namespace testlib
