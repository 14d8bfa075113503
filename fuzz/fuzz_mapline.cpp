// The input is a map file: read whole with readmap, and as one line with
// parsemapline. Every entry must keep the reader's bounds, and must read
// back the same from the line that its fields make.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fail.h"
#include "fontkit/mapfile.h"

namespace {

using fuzzharness::fail;

std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The line an entry's fields make, with the code first so that a TFM name
// beginning with a comment sign is not the first word. The words of
// othercode that begin with "<" are left out: a header file and a word of
// the code such as "<41>" look alike there.
std::string codewords(std::string_view othercode) {
    std::string out;
    while (!othercode.empty()) {
        const size_t blank = othercode.find(' ');
        const std::string_view w = othercode.substr(0, blank);
        othercode =
            blank == std::string_view::npos ? std::string_view() : othercode.substr(blank + 1);
        if (!w.empty() && w[0] != '<')
            out += (out.empty() ? "" : " ") + std::string(w);
    }
    return out;
}

std::string lineof(const fontkit::mapentry &e) {
    std::string code = codewords(e.othercode) + " ";
    if (e.slant != 0)
        code += number(e.slant) + " SlantFont ";
    if (e.extend != 1)
        code += number(e.extend) + " ExtendFont ";
    if (!e.reencode.empty())
        code += e.reencode + " ReEncodeFont ";
    std::string line = "\"" + code + "\" " + e.tfmname + " " + e.psname;
    if (!e.encfile.empty())
        line += " <[" + e.encfile;
    if (!e.fontfile.empty())
        line += " <" + e.fontfile;
    return line;
}

void check(const fontkit::mapentry &e, std::string_view input) {
    if (e.tfmname.empty())
        fail("an entry without a TFM name", input);
    for (const std::string *s : {&e.tfmname, &e.psname, &e.encfile, &e.fontfile, &e.reencode})
        if (s->size() > fontkit::maxmapname)
            fail("a name past the bound", input);
    if (!(e.slant >= -1 && e.slant <= 1) || !(e.extend != 0 && e.extend >= -2 && e.extend <= 2))
        fail("slant or extend out of range", input);
    const std::string again = lineof(e);
    if (again.size() > fontkit::maxmapline)
        return;
    fontkit::mapentry back;
    std::string err;
    if (fontkit::parsemapline(again, back, err) != fontkit::mapline::entry)
        fail("the fields of an entry do not read back", again + " : " + err);
    if (back.tfmname != e.tfmname || back.psname != e.psname || back.encfile != e.encfile ||
        back.fontfile != e.fontfile || back.reencode != e.reencode || back.slant != e.slant ||
        back.extend != e.extend || back.othercode != codewords(e.othercode))
        fail("the fields of an entry read back otherwise", again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    fontkit::mapentry e;
    std::string err;
    switch (fontkit::parsemapline(text, e, err)) {
    case fontkit::mapline::entry:
        check(e, text);
        break;
    case fontkit::mapline::bad:
        if (err.empty() || !e.tfmname.empty())
            fail("a bad line without a message, or with an entry", text);
        break;
    case fontkit::mapline::blank:
        break;
    }

    std::map<std::string, fontkit::mapentry> entries;
    std::vector<std::string> warnings;
    fontkit::readmap(text, entries, warnings);
    if (warnings.size() > fontkit::maxmapwarnings + 1)
        fail("more warnings than the bound", text);
    for (const auto &[name, entry] : entries) {
        if (name != entry.tfmname)
            fail("an entry under another name", name);
        check(entry, text);
    }
    return 0;
}
