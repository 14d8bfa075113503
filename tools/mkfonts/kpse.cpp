#include "kpse.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

extern "C" {
#include <kpathsea/kpathsea.h>
}

namespace kpse {

namespace {

// kpathsea keeps its paths, caches and hash tables in one object that it
// changes on every search: one lock for all of it.
std::mutex lock;
kpathsea instance = nullptr;
// What each search found (or that it found nothing): a run asks for the
// same encoding file for many fonts, and a search found is then a lookup
// of microseconds under the lock, where kpathsea's own takes longer.
std::map<std::pair<std::string, kind>, std::string> found;

kpse_file_format_type format(kind k) {
    switch (k) {
    case kind::tfm:
        return kpse_tfm_format;
    case kind::vf:
        return kpse_vf_format;
    case kind::map:
        return kpse_fontmap_format;
    case kind::enc:
        return kpse_enc_format;
    case kind::type1:
        return kpse_type1_format;
    case kind::mf:
        return kpse_mf_format;
    }
    return kpse_tfm_format;
}

} // namespace

void init(const char *argv0) {
    std::lock_guard<std::mutex> g(lock);
    if (instance)
        return;
    // TEXFONTS names dvidot's font directory, but kpathsea reads the
    // variable as its own search path for TFM, VF, map, encoding and Type 1
    // files: left in the environment it would hide the installation's fonts.
    // It has been read (the default font directory) by now.
    ::unsetenv("TEXFONTS");
    instance = kpathsea_new();
    // Under the program name dvips the map path (TEXFONTMAPS) puts
    // fonts/map/dvips first, so "psfonts.map" is dvips's map, the one that
    // names the Type 1 files of the fonts in DVI files.
    kpathsea_set_program_name(instance, argv0 && *argv0 ? argv0 : "dvidot-mkfonts", "dvips");
    // A missing font is reported, never made by mktextfm and friends.
    for (kind k : {kind::tfm, kind::vf, kind::map, kind::enc, kind::type1, kind::mf})
        kpathsea_set_program_enabled(instance, format(k), false, kpse_src_cmdline);
}

std::string find(const std::string &name, kind k) {
    std::lock_guard<std::mutex> g(lock);
    if (!instance || name.empty())
        return {};
    const auto [it, fresh] = found.try_emplace({name, k});
    if (!fresh)
        return it->second;
    // The name is ours to free: owned from the moment it is returned.
    const std::unique_ptr<char, decltype(&std::free)> path(
        kpathsea_find_file(instance, name.c_str(), format(k), false), &std::free);
    if (path)
        it->second = path.get();
    return it->second;
}

const char *kindname(kind k) {
    switch (k) {
    case kind::tfm:
        return "TFM";
    case kind::vf:
        return "VF";
    case kind::map:
        return "map";
    case kind::enc:
        return "encoding";
    case kind::type1:
        return "Type 1";
    case kind::mf:
        return "Metafont";
    }
    return "";
}

} // namespace kpse

// kpathsea keeps what it expands and caches (paths, the ls-R databases,
// variable values) until the process ends and frees little of it even in
// kpathsea_finish: that memory is the library's, so LeakSanitizer is told
// to leave it out of its report in sanitizer builds.
extern "C" const char *__lsan_default_suppressions() { return "leak:libkpathsea.so\n"; }
