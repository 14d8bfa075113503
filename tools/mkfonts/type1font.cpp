#include "type1font.h"

#include <memory>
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

struct mapfile {
    std::string path; // empty when the installation has no map file
    fault error;      // the map file cannot be read (what empty when it can)
    std::vector<uint8_t> bytes;
    std::unique_ptr<fontkit::mapindex> index;
};

std::once_flag mapread;
mapfile themap;

// A run wants the lines of a few dozen fonts of a map file that may have
// tens of thousands: the file is indexed by name, and only the lines of the
// fonts looked up are parsed. A damaged line is reported when its font is
// wanted; the lines no font of the run needs are not looked at.
void readmap() {
    themap.path = kpse::find("psfonts.map", kpse::kind::map);
    if (themap.path.empty())
        return;
    if (!readbytes(themap.path, themap.bytes, themap.error, MAXMAPFILE))
        return;
    themap.index = std::make_unique<fontkit::mapindex>(
        std::string_view(reinterpret_cast<const char *>(themap.bytes.data()), themap.bytes.size()));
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
    if (!themap.index)
        return maplookup::absent;
    std::string why;
    switch (themap.index->lookup(tfmname, entry, why)) {
    case fontkit::mapline::entry:
        return maplookup::found;
    case fontkit::mapline::bad:
        err = {themap.path, why};
        return maplookup::damaged;
    case fontkit::mapline::blank:
        break;
    }
    return maplookup::absent;
}

void findtype1files(const std::string &tfmname, const fontkit::mapentry &entry) {
    if (!entry.encfile.empty() && badfilename(entry.encfile).empty())
        kpse::find(entry.encfile, kpse::kind::enc);
    if (!entry.fontfile.empty() && badfilename(entry.fontfile).empty())
        kpse::find(entry.fontfile, kpse::kind::type1);
    kpse::find(tfmname + ".tfm", kpse::kind::tfm);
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
