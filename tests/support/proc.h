// Starting the TeX tools and the driver as separate programs, without a
// shell, for the end-to-end tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace proc {

struct outcome {
    int code = -1;      // exit code, or -1 when the program could not run
    std::string output; // standard output and standard error together
};

// Runs argv[0] (looked up on PATH) in dir with the environment changed by
// env: a value replaces a variable, std::nullopt removes it. Standard input
// is /dev/null.
outcome run(const std::vector<std::string> &argv, const std::string &dir = ".",
            const std::map<std::string, std::optional<std::string>> &env = {});

// Whether a program is on PATH.
bool have(const std::string &program);

} // namespace proc
