// Running a program as a child process, without a shell, so that no argument
// is ever parsed again: the TeX tools as oracles, the driver and the
// companion tools as they are installed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace proc {

struct outcome {
    int code = -1;      // exit code; -1 when the program could not start or did not exit
    int signal = 0;     // the signal that ended it, 0 when it exited
    std::string output; // standard output, and standard error too unless asked for apart
    std::string errors; // standard error, when asked for apart
};

enum class streams { together, apart };

// Runs argv[0] (looked up on PATH unless it holds a '/') in dir, with the
// environment changed by env: a value replaces a variable, std::nullopt
// removes it. Standard input is /dev/null.
outcome run(const std::vector<std::string> &argv, const std::string &dir = ".",
            const std::map<std::string, std::optional<std::string>> &env = {},
            streams how = streams::together);

// Whether a process waits for a flock on the file with inode ino: Linux lists
// the waiters of a lock in /proc/locks with "->".
bool lockwaiter(ino_t ino);

// The full path of an executable found on PATH, or nothing.
std::optional<std::filesystem::path> find(const std::string &program);
// Whether a program is on PATH.
bool have(const std::string &program);

} // namespace proc
