// Runs the driver in-process with its console and standard output captured,
// usually inside a support::workdir. Includes the file and directory helpers
// that every such test needs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tempdir.h"

namespace harness {

struct result {
    int code;
    std::string console; // everything written to the console, CR LF included
    std::string out;     // everything written to standard output
};

// Runs dvidot_main with argv = {"dvidot", args...}.
result run(const std::vector<std::string> &args);
// The same with the invocation name argv0 in place of "dvidot".
result runas(const std::string &argv0, const std::vector<std::string> &args);

// The scratch files in the current directory: what a run that has ended
// must not leave.
std::vector<std::string> scratchleft();

// Sends the driver's console to a file of its own while the object lives;
// text() is everything written to it so far.
class consolecapture {
  public:
    consolecapture();
    ~consolecapture();
    consolecapture(const consolecapture &) = delete;
    consolecapture &operator=(const consolecapture &) = delete;
    std::string text() const;

  private:
    FILE *file_;
    FILE *saved_;
};

// Sets (or with unset, removes) an environment variable for one scope.
class envvar {
  public:
    envvar(const char *name, const char *value);
    ~envvar();

  private:
    std::string name_;
    bool had_;
    std::string old_;
};

// Sends the printer output to a file of its own while the object lives;
// take() returns what has been written since the last take().
class printcapture {
  public:
    printcapture();
    ~printcapture();
    std::vector<uint8_t> take();

  private:
    std::filesystem::path path_;
    size_t taken_ = 0;
};

} // namespace harness
