// The input is an encoding file. Read, it must give 256 names that are
// PostScript names, and the array they make must read back the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fail.h"
#include "fontkit/encfile.h"

using fuzzharness::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> names;
    std::string err;
    if (!fontkit::parseenc(text, names, err)) {
        if (err.empty() || !names.empty())
            fail("a refusal without a message, or with names", err);
        return 0;
    }
    if (names.size() != 256)
        fail("not 256 names", std::to_string(names.size()));
    std::string again = "/E[";
    for (const std::string &n : names) {
        if (n.empty() || n.size() > 127 ||
            n.find_first_of(" \t\r\n\f()<>[]{}/%") != std::string::npos)
            fail("not a PostScript name", n);
        again += "/" + n;
    }
    again += "]def";
    std::vector<std::string> back;
    if (!fontkit::parseenc(again, back, err) || back != names)
        fail("the names do not read back", err);
    return 0;
}
