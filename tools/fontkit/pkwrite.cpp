#include "pkwrite.h"

#include "formats/pkformat.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>

namespace fontkit {

namespace {

// Nybbles taken by the packed number n >= 1 for dyn_f 0..13.
size_t packedsize(uint32_t n, int dyn_f) {
    const uint32_t d = static_cast<uint32_t>(dyn_f);
    if (n <= d)
        return 1;
    const uint32_t two_max = (13 - d) * 16 + d;
    if (n <= two_max)
        return 2;
    // Large numbers: as many zero nybbles as hex digits after the first.
    size_t digits = 0;
    for (uint64_t j = static_cast<uint64_t>(n) - two_max + 15; j; j >>= 4)
        ++digits;
    return 2 * digits - 1;
}

// One element of the run-count list: a run of pixels, or a repeat count for
// the row in which the following run starts.
struct runcount {
    bool repeat;
    uint32_t n;
};

bool rowequal(const glyph &g, int r, int s) {
    const auto a = g.pixels.begin() + static_cast<std::ptrdiff_t>(r) * g.width;
    const auto b = g.pixels.begin() + static_cast<std::ptrdiff_t>(s) * g.width;
    return std::equal(a, a + g.width, b);
}

bool rowsolid(const glyph &g, int r) {
    for (int x = 1; x < g.width; ++x)
        if (g.at(x, r) != g.at(0, r))
            return false;
    return true;
}

// The run counts of a glyph. A row equal to the rows after it is sent once
// with a repeat count; rows of one colour are left to the runs, which cover
// them at no cost (and no run might start in them to carry the repeat count).
std::vector<runcount> runcounts(const glyph &g) {
    struct row {
        int y;
        uint32_t repeat;
    };
    std::vector<row> rows;
    for (int y = 0; y < g.height;) {
        int k = 0;
        if (!rowsolid(g, y))
            while (y + k + 1 < g.height && rowequal(g, y, y + k + 1))
                ++k;
        rows.push_back({y, static_cast<uint32_t>(k)});
        y += k + 1;
    }
    std::vector<runcount> out;
    bool colour = g.at(0, 0);
    uint32_t run = 0;
    for (const row &r : rows) {
        bool repeatsent = r.repeat == 0;
        for (int x = 0; x < g.width; ++x) {
            const bool p = g.at(x, r.y);
            if (run && p != colour) {
                out.push_back({false, run});
                run = 0;
                colour = p;
            }
            // The repeat count goes right before the first run that starts in
            // its row at a change of colour (the decoder applies it to the row
            // in progress when that row is completed). As in gftopk, the glyph
            // is taken to begin after a white pixel: a repeated top row that
            // starts white gets its count at its first black pixel.
            if (run == 0 && !repeatsent && (x > 0 || r.y > 0 || p)) {
                out.push_back({true, r.repeat});
                repeatsent = true;
            }
            ++run;
        }
    }
    if (run)
        out.push_back({false, run});
    return out;
}

size_t countnybbles(const std::vector<runcount> &counts, int dyn_f) {
    size_t n = 0;
    for (const runcount &c : counts) {
        if (c.repeat)
            n += c.n == 1 ? 1 : 1 + packedsize(c.n, dyn_f);
        else
            n += packedsize(c.n, dyn_f);
    }
    return n;
}

std::vector<uint8_t> nybblestobytes(const std::vector<uint8_t> &nyb) {
    std::vector<uint8_t> out;
    out.reserve((nyb.size() + 1) / 2);
    for (size_t i = 0; i < nyb.size(); i += 2) {
        const uint8_t hi = nyb[i] & 15;
        const uint8_t lo = i + 1 < nyb.size() ? nyb[i + 1] & 15 : 0;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::vector<uint8_t> encoderuns(const std::vector<runcount> &counts, int dyn_f) {
    std::vector<uint8_t> nyb;
    for (const runcount &c : counts) {
        if (c.repeat && c.n == 1) {
            nyb.push_back(15);
            continue;
        }
        if (c.repeat)
            nyb.push_back(14);
        const auto p = pkpackednumber(c.n, dyn_f);
        nyb.insert(nyb.end(), p.begin(), p.end());
    }
    return nybblestobytes(nyb);
}

std::vector<uint8_t> encodebitmap(const glyph &g) {
    std::vector<uint8_t> out((g.pixels.size() + 7) / 8, 0);
    for (size_t i = 0; i < g.pixels.size(); ++i)
        if (g.pixels[i])
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

// Big-endian output of the header fields.
struct sink {
    std::vector<uint8_t> &out;
    void be(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void sbe(int n, int32_t v) { be(n, static_cast<uint32_t>(v)); }
};

const pkheaderform &layout(pkform form) {
    switch (form) {
    case pkform::shortform:
        return PK_SHORT;
    case pkform::extendedshort:
        return PK_EXTENDED;
    case pkform::longform:
        break;
    }
    return PK_LONG;
}

} // namespace

uint32_t pkpacketlength(pkform form, size_t rasterbytes) {
    return static_cast<uint32_t>(rasterbytes + static_cast<size_t>(layout(form).aftercode()));
}

void writepkheader(std::vector<uint8_t> &out, pkform form, const pkheader &h) {
    const pkheaderform &f = layout(form);
    sink s{out};
    uint32_t flag = static_cast<uint32_t>(h.dyn_f) << 4 | (h.black_first ? 8 : 0) |
                    static_cast<uint32_t>(f.flagbits);
    if (!f.longform())
        flag |= (h.length >> (8 * f.length)) & 3;
    s.be(1, flag);
    s.be(f.length, h.length);
    s.be(f.code, h.code);
    s.sbe(f.tfm, h.tfm);
    s.be(f.escapement,
         f.longform() ? static_cast<uint32_t>(h.dx) : static_cast<uint32_t>(h.dx) >> 16);
    if (f.dy)
        s.sbe(f.dy, h.dy);
    s.be(f.box, h.width);
    s.be(f.box, h.height);
    s.sbe(f.box, h.hoff);
    s.sbe(f.box, h.voff);
}

std::vector<uint8_t> pkpackednumber(uint32_t n, int dyn_f) {
    if (n == 0 || dyn_f < 0 || dyn_f > 13)
        throw std::invalid_argument("pkpackednumber: needs n >= 1 and dyn_f 0..13");
    const uint32_t d = static_cast<uint32_t>(dyn_f);
    if (n <= d)
        return {static_cast<uint8_t>(n)};
    const uint32_t two_max = (13 - d) * 16 + d;
    if (n <= two_max) {
        const uint32_t m = n - d - 1;
        return {static_cast<uint8_t>(m / 16 + d + 1), static_cast<uint8_t>(m % 16)};
    }
    std::vector<uint8_t> digits;
    for (uint64_t j = static_cast<uint64_t>(n) - two_max + 15; j; j >>= 4)
        digits.insert(digits.begin(), static_cast<uint8_t>(j & 15));
    std::vector<uint8_t> out(digits.size() - 1, 0);
    out.insert(out.end(), digits.begin(), digits.end());
    return out;
}

pkraster pkpack(const glyph &g, int dyn_f) {
    if (dyn_f < -1 || dyn_f > 14)
        throw std::invalid_argument("pkpack: dyn_f must be -1..14");
    pkraster r;
    if (g.empty()) {
        r.dyn_f = dyn_f < 0 ? 14 : dyn_f;
        return r;
    }
    const size_t area = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
    if (g.pixels.size() != area)
        throw std::invalid_argument("pkpack: the pixels do not fill the " +
                                    std::to_string(g.width) + "x" + std::to_string(g.height) +
                                    " box");
    r.black_first = g.at(0, 0);
    if (dyn_f == 14) {
        r.dyn_f = 14;
        r.bytes = encodebitmap(g);
        return r;
    }
    const std::vector<runcount> counts = runcounts(g);
    if (dyn_f >= 0) {
        r.dyn_f = dyn_f;
        r.bytes = encoderuns(counts, dyn_f);
        return r;
    }
    // Like gftopk: of equally short encodings the one with the largest dyn_f
    // wins, and the bitmap is taken only when it is strictly shorter than the
    // best run encoding.
    size_t best = countnybbles(counts, 0);
    int bestf = 0;
    for (int f = 1; f <= 13; ++f) {
        const size_t n = countnybbles(counts, f);
        if (n <= best) {
            best = n;
            bestf = f;
        }
    }
    if ((best + 1) / 2 > (area + 7) / 8) {
        r.dyn_f = 14;
        r.bytes = encodebitmap(g);
    } else {
        r.dyn_f = bestf;
        r.bytes = encoderuns(counts, bestf);
    }
    return r;
}

pkform pkchooseform(uint32_t code, int32_t tfm, int32_t dx, int32_t dy, uint32_t width,
                    uint32_t height, int32_t hoff, int32_t voff, size_t rasterbytes) {
    // gftopk's rule: the short forms store a one-byte code, dx / 2^16
    // unsigned and no dy, and a three-byte unsigned TFM width; the packet length (the bytes after
    // cc) must fit 10 bits (short) or 2 bits and 16 bits with flag mod 8 < 7.
    const bool whole = code < 256 && dx >= 0 && (dx & 0xffff) == 0 && dy == 0;
    const int32_t dm = dx >> 16;
    const bool tfmok = tfm >= 0 && tfm < (1 << 24);
    auto fits = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    if (whole && tfmok && dm < 256 && width < 256 && height < 256 && fits(hoff, -128, 127) &&
        fits(voff, -128, 127) && rasterbytes + 8 < 1024)
        return pkform::shortform;
    if (whole && tfmok && dm < 65536 && width < 65536 && height < 65536 &&
        fits(hoff, -32768, 32767) && fits(voff, -32768, 32767) && rasterbytes + 13 < 3 * 65536)
        return pkform::extendedshort;
    return pkform::longform;
}

std::vector<uint8_t> writepk(const pkfont &f) {
    std::vector<uint8_t> out;
    sink s{out};
    s.be(1, PK_PRE);
    s.be(1, PK_ID);
    const std::string comment = f.comment.substr(0, 255);
    s.be(1, static_cast<uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    s.sbe(4, f.designsize);
    s.be(4, f.checksum);
    s.sbe(4, f.hppp);
    s.sbe(4, f.vppp);

    std::vector<size_t> order(f.chars.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return f.chars[a].code < f.chars[b].code; });
    for (size_t i = 1; i < order.size(); ++i)
        if (f.chars[order[i]].code == f.chars[order[i - 1]].code)
            throw std::invalid_argument("writepk: two characters of code " +
                                        std::to_string(f.chars[order[i]].code));

    for (const size_t i : order) {
        const pkchar &c = f.chars[i];
        const pkraster r = pkpack(c.raster);
        // A glyph of no pixels is a 0 x 0 raster whatever its box, as gftopk
        // writes a blank character.
        const bool empty = c.raster.empty();
        const uint32_t w = empty ? 0 : static_cast<uint32_t>(c.raster.width);
        const uint32_t h = empty ? 0 : static_cast<uint32_t>(c.raster.height);
        const pkform form = pkchooseform(c.code, c.tfm, c.dx, c.dy, w, h, c.raster.hoff,
                                         c.raster.voff, r.bytes.size());
        writepkheader(out, form,
                      {r.dyn_f, r.black_first, pkpacketlength(form, r.bytes.size()), c.code, c.tfm,
                       c.dx, c.dy, w, h, c.raster.hoff, c.raster.voff});
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    s.be(1, PK_POST);
    while (out.size() % 4)
        s.be(1, PK_NO_OP);
    return out;
}

} // namespace fontkit
