// The input is a list of \special texts, one a line (a NUL byte ends one
// too). Each is read by the parser of dvips's forms; the colour specs,
// hyperref's blocks and the file names are judged; then the specials make
// one page program in the order given. Checked: a form's fields stay in
// bounds (numbers only where PostScript gets a number, names that refuse
// what they must), and every piece of code reaches the program whole,
// between markers that nothing in it can end early.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fail.h"
#include "graphics/psprogram.h"
#include "graphics/specials.h"

using fuzzharness::fail;

namespace {

bool plainnumber(const std::string &s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::strchr("0123456789+-.eE", c))
            return false;
    return true;
}

// The code between the markers of contained(): it must be the text itself.
void checkcontained(std::string_view text) {
    const std::string out = contained("dvs", text);
    if (out.size() < 2 || out[0] != '(')
        fail("no marker first", out.substr(0, 80));
    const size_t close = out.find(") dvs\n");
    if (close == std::string::npos)
        fail("no marker call", out.substr(0, 80));
    const std::string marker = out.substr(1, close - 1);
    const size_t body = close + 6;
    const size_t end = out.find(marker, body);
    if (end == std::string::npos || end < body + 1 || out.compare(body, end - body - 1, text) != 0)
        fail("the code does not reach the program whole", std::string(text.substr(0, 80)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> specials;
    size_t b = 0;
    for (size_t i = 0; i <= input.size(); ++i)
        if (i == input.size() || input[i] == '\n' || input[i] == '\0') {
            specials.push_back(input.substr(b, i - b));
            b = i + 1;
        }
    pageprogram prog;
    prog.begin("", "");
    static const uint32_t raster[4] = {0xF0000000u, 0x90000000u, 0x90000000u, 0xF0000000u};
    int n = 0;
    for (std::string_view text : specials) {
        psspecial sp = parsespecial(text);
        for (const auto &[key, value] : sp.keys)
            if (key != "clip" && !plainnumber(value))
                fail("a key's value that is not a number", key + "=" + value);
        if (sp.black && sp.white)
            fail("a colour both black and white", std::string(text));
        if (!sp.file.empty() && !refusedname(sp.file)) {
            bool dotdot = false;
            for (size_t b = 0; b <= sp.file.size();) {
                size_t e = sp.file.find('/', b);
                if (e == std::string::npos)
                    e = sp.file.size();
                dotdot = dotdot || sp.file.compare(b, e - b, "..") == 0;
                b = e + 1;
            }
            if (sp.file[0] == '/' || sp.file[0] == '`' || sp.file[0] == '-' || dotdot)
                fail("a file name let through", sp.file);
        }
        drawsnothing(sp.code);
        checkcontained(text);
        switch (sp.form) {
        case sform::ps:
        case sform::psraw:
            prog.code(sp.code, sp.positioned, n, n);
            break;
        case sform::quote:
            prog.quote(sp.code, n, n);
            break;
        case sform::psfile:
            prog.figure(sp.keys, text, n, n);
            break;
        case sform::color:
            prog.colour(sp.code);
            break;
        case sform::bang:
            bangcode(sp.code);
            break;
        case sform::header:
            headercode(sp.pre, text, sp.post);
            break;
        default:
            prog.glyph(nullptr, n % 3, n, n, 1, 2, 4, 4, raster, 1);
            prog.rule(n, n, 3, 2);
            break;
        }
        ++n;
    }
    const std::string page = prog.finish();
    if (page.find("dvend\n") == std::string::npos)
        fail("a page program without its end");
    return 0;
}
