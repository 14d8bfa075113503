// Temporary directories for tests: a fresh one under the system's temporary
// directory ($TMPDIR or /tmp), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace support {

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
