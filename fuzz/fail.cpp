/*
 * Writes the finding to stderr, passing the length of detail because a string_view need not be
 * null-terminated, then aborts.
 */
#include "fail.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzharness {

void fail(const char *what, std::string_view detail) {
    std::fprintf(stderr, "\n==fuzz harness== %s%s%.*s\n", what, detail.empty() ? "" : ": ",
                 static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzzharness
