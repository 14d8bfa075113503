// The input is a Type 1 font. When it holds "eexec" and a blank, all that
// follows is encrypted here with the eexec cipher (after four bytes the
// cipher skips), so that the input holds the private dictionary and the
// charstrings in the clear (with /lenIV -1, unencrypted charstrings) and
// mutations reach them rather than only garbling the rest of the file. The
// font is written to a file and rasterised by fontkit over a TFM of codes
// 60..71, twice: with its own encoding at 100 dpi, and with an encoding of
// names (those of the seed, and some it lacks) at 72 dpi, slanted and
// mirrored. A refusal must have a message naming the file; a font made must
// have the TFM's codes in ascending order with its widths, and rasters of at
// most maxglyphside pixels a side whose pixels fill their boxes.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fail.h"
#include "fontkit/type1.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {

using fuzzharness::fail;

// The font file, in a directory of this process's own under TMPDIR, removed
// with it at exit. (FreeType tells PFA from PFB by the bytes, not the name.)
const support::tempdir &fontdir() {
    try {
        static const support::tempdir dir("fuzz_type1");
        return dir;
    } catch (const std::exception &e) {
        fail("cannot make the font file's directory", e.what());
    }
}

const std::string &fontpath() {
    static const std::string path = (fontdir() / "font").string();
    return path;
}

std::vector<uint8_t> encrypted(const uint8_t *data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const size_t at = text.find("eexec");
    if (at == std::string_view::npos || at + 6 > size ||
        (text[at + 5] != ' ' && text[at + 5] != '\n' && text[at + 5] != '\r'))
        return out;
    out.resize(at + 6);
    uint16_t r = 55665;
    auto put = [&](uint8_t p) {
        const auto c = static_cast<uint8_t>(p ^ (r >> 8));
        out.push_back(c);
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    };
    for (int i = 0; i < 4; ++i)
        put(0);
    for (size_t i = at + 6; i < size; ++i)
        put(data[i]);
    return out;
}

fontkit::tfm metrics() {
    fontkit::tfm t;
    t.checksum = 0x12345678;
    t.designsize = 10 << 20;
    t.bc = 60;
    t.ec = 71;
    for (int c = t.bc; c <= t.ec; ++c) {
        t.widths.push_back((c - 59) << 16);
        t.present.push_back(c != 64); // one code missing
    }
    return t;
}

void check(bool ok, const fontkit::pkfont &f, const std::vector<std::string> &warnings,
           const std::string &err, const fontkit::tfm &t) {
    if (!ok) {
        if (err.find(fontpath()) == std::string::npos)
            fail("a refusal that does not name the file", err);
        return;
    }
    size_t n = 0;
    for (int c = t.bc; c <= t.ec; ++c) {
        if (!t.exists(c))
            continue;
        if (n >= f.chars.size())
            fail("a code of the TFM without its character");
        const fontkit::pkchar &ch = f.chars[n++];
        if (ch.code != static_cast<uint32_t>(c) || ch.tfm != t.width(c))
            fail("a character or width not from the TFM");
        const fontkit::glyph &g = ch.raster;
        if (g.width < 0 || g.height < 0 || g.width > fontkit::maxglyphside ||
            g.height > fontkit::maxglyphside ||
            g.pixels.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height))
            fail("a raster too large or whose pixels do not fill its box");
    }
    if (n != f.chars.size())
        fail("characters the TFM does not have");
    if (warnings.size() > f.chars.size())
        fail("more warnings than characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> font = encrypted(data, size);
    try {
        support::writefile(fontpath(), font);
    } catch (const std::exception &e) {
        fail("cannot write the font file", e.what());
    }
    static const fontkit::tfm t = metrics();

    fontkit::mapentry e;
    e.tfmname = "fuzz";
    std::vector<std::string> none, names(256, ".notdef");
    const char *seen[] = {"square", "huge", "empty", "A", "dotlessj", ".notdef", "square"};
    for (size_t i = 0; i < sizeof seen / sizeof *seen; ++i)
        names[60 + i] = seen[i];
    for (int round = 0; round < 2; ++round) {
        fontkit::pkfont f;
        std::vector<std::string> warnings;
        std::string err;
        if (round == 1) {
            e.slant = 0.2;
            e.extend = -1.1;
        }
        const bool ok = fontkit::rasterisetype1(fontpath(), e, round ? names : none, t,
                                                round ? 72.0 : 100.0, f, warnings, err);
        check(ok, f, warnings, err, t);
    }
    return 0;
}
