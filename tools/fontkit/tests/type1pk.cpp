// Makes PK files from the Type 1 fonts of the installation's psfonts.map with
// a chosen hinting, for bench/type1fidelity:
//
//     fontkit_type1pk [--hinting none|mono|light] DPI OUTDIR TFMNAME...
//
// writes OUTDIR/DPI/TFMNAME.pk for each TFM name. Files are found with
// kpsewhich, run without a shell; names from the map file are checked to be
// plain file names before they reach its command line.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "fontkit/encfile.h"
#include "fontkit/mapfile.h"
#include "fontkit/pkwrite.h"
#include "fontkit/type1.h"
#include "support/files.h"
#include "testlib/textools.h"

namespace fs = std::filesystem;

namespace {

// Accepts 1 to 255 characters drawn from letters, digits and "_-.+". A leading '-' is refused
// because kpsewhich would read it as an option, and a leading '.' rules out "..". Since '/' is not
// in the set, "a/b" fails at its second character, so an accepted name cannot carry a directory
// part.
bool plainname(const std::string &s) {
    if (s.empty() || s.size() > 255 || s[0] == '-' || s[0] == '.')
        return false;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
            c != '+')
            return false;
    return true;
}

// Returns the path found, or an empty string for a refused name, a nonzero exit status or output
// of several lines, so callers need only test for empty.
std::string kpsewhich(const std::string &name) {
    if (!plainname(name))
        return {};
    auto r = testlib::runprogram({"kpsewhich", name}, fs::current_path());
    std::string out = r.output;
    // Trailing line ends go first, so a newline still present afterwards means more than one line
    // was printed.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return r.status == 0 && out.find('\n') == std::string::npos ? out : std::string();
}

// An empty file counts as a failure, the same as an empty result from readtext.
bool slurp(const std::string &path, std::string &text) {
    text = support::readtext(path);
    return !text.empty();
}

int usage() {
    std::cerr << "usage: fontkit_type1pk [--hinting none|mono|light] DPI OUTDIR TFMNAME...\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    fontkit::type1hinting hinting = fontkit::type1hinting::none;
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--hinting") {
        const std::string h = argv[i + 1];
        if (h == "none")
            hinting = fontkit::type1hinting::none;
        else if (h == "mono")
            hinting = fontkit::type1hinting::mono;
        else if (h == "light")
            hinting = fontkit::type1hinting::light;
        else
            return usage();
        i += 2;
    }
    // DPI, OUTDIR and at least one TFM name must remain after the option.
    if (argc - i < 3)
        return usage();
    // The text is kept beside the number because it names the output directory: "0300" gives 300
    // dpi but writes under OUTDIR/0300. Five digits at most keep atoi within 99999.
    const std::string dpitext = argv[i];
    if (dpitext.empty() || dpitext.size() > 5 ||
        dpitext.find_first_not_of("0123456789") != std::string::npos)
        return usage();
    const int dpi = std::atoi(dpitext.c_str());
    if (dpi < 1)
        return usage();
    const fs::path outdir = fs::path(argv[i + 1]) / dpitext;

    const std::string mappath = kpsewhich("psfonts.map");
    std::string maptext;
    if (mappath.empty() || !slurp(mappath, maptext)) {
        std::cerr << "fontkit_type1pk: cannot find or read psfonts.map\n";
        return 1;
    }
    std::map<std::string, fontkit::mapentry> entries;
    std::vector<std::string> mapwarnings;
    fontkit::readmap(maptext, entries, mapwarnings);

    std::error_code ec;
    fs::create_directories(outdir, ec);
    int status = 0;
    for (int k = i + 2; k < argc; ++k) {
        const std::string name = argv[k];
        // Only reports and records the failure; the caller must still continue to the next name.
        // One bad font therefore makes the exit status 1 without stopping the others.
        auto fail = [&](const std::string &why) {
            std::cerr << "fontkit_type1pk: " << name << ": " << why << "\n";
            status = 1;
        };
        auto it = entries.find(name);
        if (!plainname(name) || it == entries.end()) {
            fail("not in " + mappath);
            continue;
        }
        const fontkit::mapentry &e = it->second;
        // The font file name comes from the map, so it passes through plainname inside kpsewhich;
        // an empty one ends up as "cannot find".
        const std::string pfb = kpsewhich(e.fontfile), tfmpath = kpsewhich(name + ".tfm");
        if (pfb.empty() || tfmpath.empty()) {
            fail("cannot find " + e.fontfile + " or " + name + ".tfm");
            continue;
        }
        std::string text, err;
        fontkit::tfm metrics;
        if (!slurp(tfmpath, text) ||
            !fontkit::readtfm(std::vector<uint8_t>(text.begin(), text.end()), metrics, err)) {
            fail(tfmpath + ": " + err);
            continue;
        }
        // Stays empty when the map entry names no encoding file.
        std::vector<std::string> encoding;
        if (!e.encfile.empty()) {
            const std::string encpath = kpsewhich(e.encfile);
            if (encpath.empty() || !slurp(encpath, text) ||
                !fontkit::parseenc(text, encoding, err)) {
                fail(e.encfile + ": " + err);
                continue;
            }
        }
        fontkit::pkfont font;
        std::vector<std::string> warnings;
        if (!fontkit::rasterisetype1(pfb, e, encoding, metrics, dpi, font, warnings, err,
                                     hinting)) {
            fail(err);
            continue;
        }
        // Warnings leave the exit status alone.
        for (auto &w : warnings)
            std::cerr << "fontkit_type1pk: warning: " << w << "\n";
        const fs::path out = outdir / (name + ".pk");
        // Catching here turns a write error into a failure of this font alone.
        try {
            support::writefile(out, fontkit::writepk(font));
        } catch (const std::exception &x) {
            fail(x.what());
        }
    }
    return status;
}
