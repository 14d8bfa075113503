/*
 * Gives a test its own uniquely named directory, optionally as the working directory, and removes
 * it on destruction after saving printer output if asked. Construction throws on failure, while
 * removal and the change back use error codes, so a failure there is ignored.
 */
#include "support/tempdir.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace support {

namespace fs = std::filesystem;

void keepprints(const fs::path &dir) {
    const char *keep = std::getenv("DVIDOT_KEEP_P18");
    if (!keep || !*keep || dir.empty())
        return;
    static std::atomic<unsigned> serial{0};
    // The directory's name less its random "-XXXXXX", so that the same test gives the same
    // key in every run.
    std::string prefix = dir.filename().string();
    // Seven characters are the dash and the six random ones: dvidot-test-Ab12Cd becomes
    // dvidot-test.
    if (prefix.size() > 7)
        prefix.resize(prefix.size() - 7);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".p18")
            continue;
        std::string key = prefix + "--" + it->path().lexically_relative(dir).string();
        for (char &c : key)
            if (c == '/')
                c = '_';
        const std::string name =
            std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" + key;
        fs::copy_file(it->path(), fs::path(keep) / name, ec);
        // A set ec ends the loop, so a failed copy is forgotten here and the remaining files still
        // get their turn.
        ec.clear();
    }
}

tempdir::tempdir(const std::string &prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so afterwards tmpl holds the real name.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create " + tmpl + ": " + std::strerror(errno));
    path_ = tmpl;
}

tempdir::~tempdir() {
    keepprints(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

workdir::workdir(const std::string &prefix) : tempdir(prefix) {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path());
}

// Runs before the base destructor, so the process leaves the directory before it is removed.
workdir::~workdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

} // namespace support
