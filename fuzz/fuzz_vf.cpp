// The input is a VF file. It is read with readvf and, when it reads,
// flattened with flattenvf over a TFM that defines every code 0..255 (so
// that every packet is interpreted), at a resolution drawn from its
// checksum, with a provider that returns a small fixed font, or (for odd
// local font numbers) flattens the same VF again from inside the call, one
// level deep, to exercise reentry. Whatever comes out must be well formed: a
// refusal has a message, a raster's pixels fill its box, the characters are
// those of the TFM in ascending order.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fail.h"
#include "fontkit/vf.h"

namespace {

using fuzzharness::fail;

// Three glyphs of different shapes and one empty, with the rest of the codes
// missing (so that the warnings are reached too).
fontkit::pkfont fixedfont() {
    fontkit::pkfont f;
    f.designsize = 10 << 20;
    const auto add = [&](uint32_t code, int w, int h, int hoff, int voff) {
        fontkit::pkchar c;
        c.code = code;
        c.tfm = static_cast<int32_t>(code) << 14;
        c.raster.width = w;
        c.raster.height = h;
        c.raster.hoff = hoff;
        c.raster.voff = voff;
        c.raster.pixels.assign(static_cast<size_t>(w) * h, 1);
        f.chars.push_back(c);
    };
    add(0, 0, 0, 0, 0);
    add('A', 5, 7, 0, 6);
    add('g', 4, 6, 1, 3);
    add(200, 3, 2, -4, 9);
    return f;
}

void check(const fontkit::pkfont &f, const fontkit::tfm &t) {
    uint32_t last = 0;
    for (size_t i = 0; i < f.chars.size(); ++i) {
        const fontkit::pkchar &c = f.chars[i];
        if (i > 0 && c.code <= last)
            fail("characters not in ascending order");
        last = c.code;
        if (!t.exists(static_cast<int>(c.code)) || c.tfm != t.width(static_cast<int>(c.code)))
            fail("a character or width not from the TFM");
        const fontkit::glyph &g = c.raster;
        if (g.width < 0 || g.height < 0 ||
            g.pixels.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height))
            fail("a raster whose pixels do not fill its box");
    }
}

struct provider {
    const fontkit::vffile &vf;
    const fontkit::tfm &t;
    fontkit::pkfont fixed = fixedfont();
    std::deque<fontkit::pkfont> made;
    int depth = 0;

    provider(const fontkit::vffile &v, const fontkit::tfm &m) : vf(v), t(m) {}

    fontkit::baseprovider get() {
        return [this](const fontkit::vffontdef &d, double dpi,
                      std::string &err) -> const fontkit::pkfont * {
            if (!(dpi > 0))
                fail("a base font asked at a resolution not above 0");
            if ((d.number & 1) == 0 || depth > 0)
                return &fixed;
            ++depth;
            fontkit::pkfont f;
            std::vector<std::string> warnings;
            const bool ok = fontkit::flattenvf(vf, t, dpi, get(), f, warnings, err);
            --depth;
            if (!ok)
                return nullptr;
            made.push_back(std::move(f));
            return &made.back();
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    fontkit::vffile vf;
    std::string err;
    if (!fontkit::readvf(bytes, vf, err)) {
        if (err.empty())
            fail("readvf refuses without a message");
        return 0;
    }
    fontkit::tfm t;
    t.checksum = vf.checksum;
    t.designsize = vf.designsize;
    t.bc = 0;
    t.ec = 255;
    for (int c = 0; c <= 255; ++c) {
        t.widths.push_back(c << 13);
        t.present.push_back(c % 7 != 3); // some codes the TFM lacks
    }
    // 36 to 627 dpi: low enough that the fuzzer's large moves stay cheap.
    const double dpi = 36 + static_cast<double>(vf.checksum % 592);
    provider p{vf, t};
    fontkit::pkfont f;
    std::vector<std::string> warnings;
    if (fontkit::flattenvf(vf, t, dpi, p.get(), f, warnings, err)) {
        check(f, t);
    } else if (err.empty()) {
        fail("flattenvf refuses without a message");
    }
    return 0;
}
