#include "type1font.h"

#include <map>
#include <mutex>

#include "fontfiles.h"
#include "fontkit/encfile.h"
#include "fontkit/tfm.h"
#include "fontkit/type1.h"
#include "fontsource.h"
#include "kpse.h"

namespace {

// Map files hold a few thousand lines; one of many megabytes is not one.
constexpr size_t MAXMAPFILE = 16u << 20;
// An encoding file is 256 names and comments.
constexpr size_t MAXENCFILE = 1u << 20;

struct mapindex {
    std::string path;  // empty when the installation has no map file
    std::string error; // the map file cannot be read
    std::map<std::string, fontkit::mapentry> entries;
    std::map<std::string, std::string> damaged; // TFM name -> what is wrong with its line
};

std::once_flag mapread;
mapindex themap;

// The first word of a line: the TFM name a damaged line was meant for.
std::string firstword(std::string_view line) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    size_t e = line.find_first_of(" \t\r", b);
    return std::string(line.substr(b, e == std::string_view::npos ? e : e - b));
}

void readmap() {
    themap.path = kpse::find("psfonts.map", kpse::kind::map);
    if (themap.path.empty())
        return;
    std::vector<uint8_t> bytes;
    if (!readbytes(themap.path, bytes, themap.error, MAXMAPFILE))
        return;
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    size_t pos = 0;
    for (int lineno = 1; pos < text.size(); ++lineno) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        fontkit::mapentry e;
        std::string err;
        switch (fontkit::parsemapline(line, e, err)) {
        case fontkit::mapline::entry:
            if (!themap.entries.count(e.tfmname) && !themap.damaged.count(e.tfmname))
                themap.entries.emplace(e.tfmname, e);
            break;
        case fontkit::mapline::bad: {
            std::string name = firstword(line);
            if (!name.empty() && !themap.entries.count(name) && !themap.damaged.count(name))
                themap.damaged.emplace(name, themap.path + ": line " + std::to_string(lineno) +
                                                 ": " + printable(err));
            break;
        }
        case fontkit::mapline::blank:
            break;
        }
    }
}

// Finds a file a map entry names, after checking the name.
bool findnamed(const std::string &name, kpse::kind k, std::string &path, std::string &why) {
    std::string bad = badfilename(name);
    if (!bad.empty()) {
        why = mapfilename() + ": the " + kpse::kindname(k) + " file [" + printable(name) +
              "] is refused: " + bad;
        return false;
    }
    path = kpse::find(name, k);
    if (path.empty()) {
        why = "the " + std::string(kpse::kindname(k)) + " file " + name + " named by " +
              mapfilename() + " is not found";
        return false;
    }
    return true;
}

} // namespace

std::string mapfilename() {
    std::call_once(mapread, readmap);
    return themap.path.empty() ? "psfonts.map" : themap.path;
}

maplookup findmapentry(const std::string &tfmname, fontkit::mapentry &entry, std::string &err) {
    std::call_once(mapread, readmap);
    if (!themap.error.empty()) {
        err = themap.error;
        return maplookup::damaged;
    }
    if (auto it = themap.entries.find(tfmname); it != themap.entries.end()) {
        entry = it->second;
        return maplookup::found;
    }
    if (auto it = themap.damaged.find(tfmname); it != themap.damaged.end()) {
        err = it->second;
        return maplookup::damaged;
    }
    return maplookup::absent;
}

bool maketype1(const std::string &tfmname, const fontkit::mapentry &entry, double dpi,
               fontkit::pkfont &f, std::vector<std::string> &warnings, std::string &why) {
    std::vector<std::string> encoding;
    if (!entry.encfile.empty()) {
        std::string path;
        if (!findnamed(entry.encfile, kpse::kind::enc, path, why))
            return false;
        std::vector<uint8_t> bytes;
        if (!readbytes(path, bytes, why, MAXENCFILE))
            return false;
        std::string err;
        if (!fontkit::parseenc(
                std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                encoding, err)) {
            why = path + ": " + printable(err);
            return false;
        }
    }
    std::string fontfile;
    if (!findnamed(entry.fontfile, kpse::kind::type1, fontfile, why))
        return false;
    fontkit::tfm metrics;
    if (!loadtfm(tfmname, metrics, why))
        return false;
    if (!entry.othercode.empty())
        warnings.push_back(mapfilename() +
                           " gives PostScript code that a raster font does not "
                           "apply: \"" +
                           printable(entry.othercode) + "\"");
    std::string err;
    if (!fontkit::rasterisetype1(fontfile, entry, encoding, metrics, dpi, f, warnings, err)) {
        why = (err.find(fontfile) == std::string::npos ? fontfile + ": " : std::string()) +
              printable(err);
        return false;
    }
    return true;
}
