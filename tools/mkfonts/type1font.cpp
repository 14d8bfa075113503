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
    std::string path; // empty when the installation has no map file
    fault error;      // the map file cannot be read (what empty when it can)
    std::map<std::string, fontkit::mapentry> entries;
    std::map<std::string, std::string> damaged; // TFM name -> what is wrong with its line
};

std::once_flag mapread;
mapindex themap;

void readmap() {
    themap.path = kpse::find("psfonts.map", kpse::kind::map);
    if (themap.path.empty())
        return;
    std::vector<uint8_t> bytes;
    if (!readbytes(themap.path, bytes, themap.error, MAXMAPFILE))
        return;
    // The warnings about lines no font of this run may need are not shown;
    // a damaged line is reported when its font is wanted.
    std::vector<std::string> warnings;
    fontkit::readmap(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                     themap.entries, warnings, &themap.damaged);
}

// Finds a file a map entry names, after checking the name.
bool findnamed(const std::string &name, kpse::kind k, std::string &path, fault &why) {
    std::string bad = badfilename(name);
    if (!bad.empty()) {
        why = {mapfilename(),
               "the " + std::string(kpse::kindname(k)) + " file [" + name + "] is refused: " + bad};
        return false;
    }
    path = kpse::find(name, k);
    if (path.empty()) {
        why = {{},
               "the " + std::string(kpse::kindname(k)) + " file " + name + " named by " +
                   mapfilename() + " is not found"};
        return false;
    }
    return true;
}

} // namespace

std::string mapfilename() {
    std::call_once(mapread, readmap);
    return themap.path.empty() ? "psfonts.map" : themap.path;
}

maplookup findmapentry(const std::string &tfmname, fontkit::mapentry &entry, fault &err) {
    std::call_once(mapread, readmap);
    if (!themap.error.what.empty()) {
        err = themap.error;
        return maplookup::damaged;
    }
    if (auto it = themap.entries.find(tfmname); it != themap.entries.end()) {
        entry = it->second;
        return maplookup::found;
    }
    if (auto it = themap.damaged.find(tfmname); it != themap.damaged.end()) {
        err = {themap.path, it->second};
        return maplookup::damaged;
    }
    return maplookup::absent;
}

bool maketype1(const std::string &tfmname, const fontkit::mapentry &entry, double dpi,
               fontkit::pkfont &f, std::vector<std::string> &warnings, fault &why) {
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
            why = {path, err};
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
                           entry.othercode + "\"");
    std::string err;
    bool namesfile = false;
    if (!fontkit::rasterisetype1(fontfile, entry, encoding, metrics, dpi, f, warnings, err,
                                 &namesfile)) {
        why = {namesfile ? std::string() : fontfile, err};
        return false;
    }
    return true;
}
