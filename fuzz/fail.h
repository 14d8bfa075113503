// The one way every fuzz target reports a finding of its own checks: a
// message on stderr, then abort, which libFuzzer reports as a crash with the
// input saved. Apart from the driver's harness, so that the targets of the
// font formats, which need nothing of the driver, share it too.
#pragma once

#include <string_view>

namespace fuzzharness {

// Aborts with "==fuzz harness== WHAT: DETAIL" (the grep of fuzz/run).
[[noreturn]] void fail(const char *what, std::string_view detail = {});

} // namespace fuzzharness
