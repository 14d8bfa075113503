// Running a program as a child process, without a shell, so that no argument
// is ever parsed again: the TeX tools as oracles, the driver and the
// companion tools as they are installed.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <sys/types.h>

namespace proc {

struct outcome {
    int code = -1;      // exit code; -1 when the program could not start or did not exit
    int signal = 0;     // the signal that ended it, 0 when it exited
    std::string output; // standard output, and standard error too unless asked for apart
    std::string errors; // standard error, when asked for apart
};

enum class streams { together, apart };

// How a child starts besides its directory and environment.
struct launch {
    std::vector<int> closed = {};   // descriptors among 0-2 it starts without
    std::optional<uid_t> user = {}; // runs as this user id, with the same group id (needs root)
};

// Runs argv[0] (looked up on PATH unless it holds a '/') in dir, with the
// environment changed by env: a value replaces a variable, std::nullopt
// removes it. Standard input is /dev/null unless with closes it.
outcome run(const std::vector<std::string> &argv, const std::string &dir = ".",
            const std::map<std::string, std::optional<std::string>> &env = {},
            streams how = streams::together, const launch &with = {});

// A child started as run starts it, that runs while the caller goes on (to watch it, or to hold
// what it waits for); the destructor waits for it if wait() was not called.
class child {
  public:
    child(const std::vector<std::string> &argv, const std::string &dir = ".",
          const std::map<std::string, std::optional<std::string>> &env = {},
          streams how = streams::together, const launch &with = {});
    ~child();
    child(const child &) = delete;
    child &operator=(const child &) = delete;
    // The process id, or -1 when the program could not start.
    pid_t pid() const { return pid_; }
    // What it has written so far (standard output, with standard error
    // unless apart), while it runs.
    std::string outputsofar() const;
    outcome wait();

  private:
    struct capture;
    std::string name_;
    streams how_;
    pid_t pid_ = -1;
    std::unique_ptr<capture> out_, err_;
    std::optional<outcome> done_;
};

// Whether a process waits for a flock on the file with inode ino: Linux lists
// the waiters of a lock in /proc/locks with "->".
bool lockwaiter(ino_t ino);

// The full path of an executable found on PATH, or nothing.
std::optional<std::filesystem::path> find(const std::string &program);
// Whether a program is on PATH.
bool have(const std::string &program);

} // namespace proc
