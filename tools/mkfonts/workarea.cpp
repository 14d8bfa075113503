/*
 * Keeps scratch directories in one temporary directory per object, made by the first fontdir call
 * and removed by the destructor if empty. The lock covers both the making of that root and the
 * serial number, so threads share one root and get different directories. Callers end with discard
 * or keeponly.
 */
#include "workarea.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

workarea::~workarea() {
    if (!root_.empty())
        ::rmdir(root_.c_str()); // only when no transcript was kept
}

bool workarea::fontdir(const std::string &key, std::string &dir, fault &why) {
    std::lock_guard<std::mutex> g(lock_);
    if (root_.empty()) {
        const char *t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/dvidot-mkfonts.XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            why = {{}, "cannot create a temporary directory: " + std::string(std::strerror(errno))};
            return false;
        }
        // Set only on success, so after a failure the next call tries again.
        root_ = name.data();
    }
    // The serial number keeps two makings of one font apart (a font of the
    // document that is also the base of a virtual font).
    std::string d = root_ + "/" + key + "." + std::to_string(++serial_);
    if (mkdir(d.c_str(), 0700) != 0) {
        why = {{}, "cannot create " + d + ": " + std::strerror(errno)};
        return false;
    }
    dir = d;
    return true;
}

void workarea::discard(const std::string &dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void workarea::keeponly(const std::string &dir, const std::string &keep) {
    std::error_code ec;
    // The entries are gathered first, since deleting while iterating may or may not disturb the
    // iteration.
    std::vector<std::filesystem::path> others;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().string() != keep)
            others.push_back(e.path());
    for (const auto &p : others)
        std::filesystem::remove_all(p, ec);
}
