// Temporary directories for tests: a fresh one under the system's temporary
// directory ($TMPDIR or /tmp), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace support {

// With DVIDOT_KEEP_P18 naming a directory, every .p18 file under dir is copied there before dir
// is removed, named after the directory's prefix and the file's place in it: scripts/p18identity
// compares the printer output of two builds over the whole test suite.
void keepprints(const std::filesystem::path &dir);

class tempdir {
  public:
    // Creates prefix-XXXXXX; throws std::runtime_error when it cannot.
    explicit tempdir(const std::string &prefix = "dvidot-test");
    ~tempdir();
    tempdir(const tempdir &) = delete;
    tempdir &operator=(const tempdir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A temporary directory that is the working directory while the object
// lives: the driver writes its output, log and scratch files into the
// current directory. The old working directory comes back at the end.
class workdir : public tempdir {
  public:
    explicit workdir(const std::string &prefix = "dvidot-test");
    ~workdir();

  private:
    std::filesystem::path old_;
};

} // namespace support
