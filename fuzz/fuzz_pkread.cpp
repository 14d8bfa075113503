// The input is a PK file, read with fontkit's readpk (the reader of the
// Metafont base fonts under virtual fonts). Whatever comes out must be well
// formed: a refusal has a message; a font read has its characters in
// ascending code without repeats, and rasters within the bounds whose pixels
// fill their boxes. A font read is written with writepk and read again, and
// must come back the same: the writer and the reader agree on every form.
#include <cstdint>
#include <string>
#include <vector>

#include "fail.h"
#include "fontkit/pkread.h"
#include "fontkit/pkwrite.h"

namespace {

using fuzzharness::fail;

void check(const fontkit::pkfont &f) {
    for (size_t i = 0; i < f.chars.size(); ++i) {
        const fontkit::glyph &g = f.chars[i].raster;
        if (i > 0 && f.chars[i].code <= f.chars[i - 1].code)
            fail("characters not in ascending code");
        if (g.width < 0 || g.height < 0 || g.width > fontkit::maxglyphside ||
            g.height > fontkit::maxglyphside)
            fail("a raster out of bounds");
        if (g.pixels.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height))
            fail("pixels that do not fill the box");
        for (const uint8_t p : g.pixels)
            if (p > 1)
                fail("a pixel neither 0 nor 1");
    }
}

// Fields equal, and glyphs equal up to the box of a glyph of no pixels (which
// writepk writes as 0 x 0).
bool same(const fontkit::pkfont &a, const fontkit::pkfont &b) {
    if (a.comment != b.comment || a.designsize != b.designsize || a.checksum != b.checksum ||
        a.hppp != b.hppp || a.vppp != b.vppp || a.chars.size() != b.chars.size())
        return false;
    for (size_t i = 0; i < a.chars.size(); ++i) {
        const fontkit::pkchar &p = a.chars[i], &q = b.chars[i];
        if (p.code != q.code || p.tfm != q.tfm || p.dx != q.dx || p.dy != q.dy ||
            p.raster.hoff != q.raster.hoff || p.raster.voff != q.raster.voff ||
            p.raster.empty() != q.raster.empty())
            return false;
        if (!p.raster.empty() &&
            (p.raster.width != q.raster.width || p.raster.height != q.raster.height ||
             p.raster.pixels != q.raster.pixels))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    fontkit::pkfont f;
    std::string err;
    if (!fontkit::readpk(bytes, f, err)) {
        if (err.empty())
            fail("a refusal without a message");
        return 0;
    }
    check(f);
    fontkit::pkfont back;
    if (!fontkit::readpk(fontkit::writepk(f), back, err))
        fail("writepk wrote what readpk refuses", err);
    if (!same(f, back))
        fail("writepk and readpk disagree");
    return 0;
}
