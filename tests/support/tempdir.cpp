/*
 * Makes a uniquely named directory and removes it again; workdir also enters it for its lifetime.
 */
#include "support/tempdir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace support {

tempdir::tempdir(const std::string &prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create " + tmpl + ": " + std::strerror(errno));
    path_ = tmpl;
}

tempdir::~tempdir() {
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

workdir::workdir(const std::string &prefix) : tempdir(prefix) {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path());
}

// Runs before ~tempdir, so the directory is left before it is removed.
workdir::~workdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

} // namespace support
