#include "testlib/pkwriter.h"

#include <cmath>
#include <stdexcept>

namespace testlib {

uint32_t ppp_from_dpi(double dpi) {
    return static_cast<uint32_t>(std::lround(dpi / 72.27 * 65536.0));
}

PkChar pk_char(uint32_t code, const std::vector<std::string> &art, int32_t hoff, int32_t voff,
               int32_t tfm, int32_t dm) {
    PkChar c;
    c.code = code;
    c.bitmap = from_art(art);
    c.hoff = hoff;
    c.voff = voff;
    c.tfm = tfm;
    c.dx = static_cast<int32_t>(static_cast<uint32_t>(dm) << 16);
    return c;
}

std::vector<uint8_t> pk_packed_number(uint32_t n, int dyn_f) {
    if (n == 0 || dyn_f < 0 || dyn_f > 13)
        throw std::invalid_argument("pk_packed_number: needs n >= 1 and dyn_f 0..13");
    const uint32_t d = static_cast<uint32_t>(dyn_f);
    if (n <= d)
        return {static_cast<uint8_t>(n)};
    const uint32_t two_max = (13 - d) * 16 + d;
    if (n <= two_max) {
        const uint32_t m = n - d - 1;
        return {static_cast<uint8_t>(m / 16 + d + 1), static_cast<uint8_t>(m % 16)};
    }
    // Large numbers: as many zero nybbles as hex digits after the first, then the digits.
    uint32_t j = n - two_max + 15;
    std::vector<uint8_t> digits;
    for (; j; j >>= 4)
        digits.insert(digits.begin(), static_cast<uint8_t>(j & 15));
    std::vector<uint8_t> out(digits.size() - 1, 0);
    out.insert(out.end(), digits.begin(), digits.end());
    return out;
}

PkChar pk_nybbles_char(uint32_t code, int w, int h, int dyn_f, bool black_first,
                       std::vector<uint8_t> nybbles, int32_t tfm) {
    PkChar c;
    c.code = code;
    c.bitmap = Bitmap::blank(w, h);
    c.dyn_f = dyn_f;
    c.black_first = black_first;
    c.nybbles = std::move(nybbles);
    c.tfm = tfm;
    c.dx = (w + 2) << 16;
    c.voff = h - 1;
    return c;
}

Bytes pk_nybbles_to_bytes(const std::vector<uint8_t> &nybbles) {
    Bytes out;
    for (size_t i = 0; i < nybbles.size(); i += 2) {
        const uint8_t hi = nybbles[i] & 15;
        const uint8_t lo = i + 1 < nybbles.size() ? nybbles[i + 1] & 15 : 0;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

namespace {

// One element of the run-count list: a run of pixels, or a repeat count for the row in which
// the following run starts.
struct Count {
    bool repeat;
    uint32_t n;
};

bool row_equal(const Bitmap &b, int r, int s) {
    for (int x = 0; x < b.width; ++x)
        if (b.at(x, r) != b.at(x, s))
            return false;
    return true;
}

bool row_solid(const Bitmap &b, int r) {
    for (int x = 1; x < b.width; ++x)
        if (b.at(x, r) != b.at(0, r))
            return false;
    return true;
}

// The run counts of a bitmap. A row equal to the rows after it is sent once with a repeat
// count; rows of one colour are left to the runs, which cover them at no cost (and no run
// might start in them to carry the repeat count).
std::vector<Count> run_counts(const Bitmap &b) {
    struct Row {
        int y;
        uint32_t repeat;
    };
    std::vector<Row> rows;
    for (int y = 0; y < b.height;) {
        int k = 0;
        if (!row_solid(b, y))
            while (y + k + 1 < b.height && row_equal(b, y, y + k + 1))
                ++k;
        rows.push_back({y, static_cast<uint32_t>(k)});
        y += k + 1;
    }
    std::vector<Count> out;
    bool colour = b.at(0, 0);
    uint32_t run = 0;
    for (const Row &r : rows) {
        bool repeat_sent = r.repeat == 0;
        for (int x = 0; x < b.width; ++x) {
            const bool p = b.at(x, r.y);
            const bool starts = (run == 0) || p != colour;
            if (starts && run) {
                out.push_back({false, run});
                run = 0;
                colour = p;
            }
            // The repeat count goes right before the first run that starts in its row at a
            // change of colour (the decoder applies it to the row in progress when that row
            // is completed). As in gftopk, the glyph is taken to begin after a white pixel: a
            // repeated top row that starts white gets its count at its first black pixel.
            if (run == 0 && !repeat_sent && (x > 0 || r.y > 0 || p)) {
                out.push_back({true, r.repeat});
                repeat_sent = true;
            }
            ++run;
        }
    }
    if (run)
        out.push_back({false, run});
    return out;
}

size_t count_nybbles(const std::vector<Count> &counts, int dyn_f) {
    size_t n = 0;
    for (const Count &c : counts) {
        if (c.repeat)
            n += c.n == 1 ? 1 : 1 + pk_packed_number(c.n, dyn_f).size();
        else
            n += pk_packed_number(c.n, dyn_f).size();
    }
    return n;
}

Bytes encode_runs(const std::vector<Count> &counts, int dyn_f) {
    std::vector<uint8_t> nyb;
    for (const Count &c : counts) {
        if (c.repeat && c.n == 1) {
            nyb.push_back(15);
            continue;
        }
        if (c.repeat)
            nyb.push_back(14);
        const auto p = pk_packed_number(c.n, dyn_f);
        nyb.insert(nyb.end(), p.begin(), p.end());
    }
    return pk_nybbles_to_bytes(nyb);
}

Bytes encode_bitmap(const Bitmap &b) {
    Bytes out((b.pixels.size() + 7) / 8, 0);
    for (size_t i = 0; i < b.pixels.size(); ++i)
        if (b.pixels[i])
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

} // namespace

PkRaster pk_pack(const Bitmap &b, int dyn_f) {
    if (dyn_f < -1 || dyn_f > 14)
        throw std::invalid_argument("pk_pack: dyn_f must be -1..14");
    PkRaster r;
    const size_t area = static_cast<size_t>(b.width) * b.height;
    if (area == 0) {
        r.dyn_f = dyn_f < 0 ? 14 : dyn_f;
        return r;
    }
    r.black_first = b.at(0, 0);
    if (dyn_f == 14) {
        r.dyn_f = 14;
        r.bytes = encode_bitmap(b);
        return r;
    }
    const std::vector<Count> counts = run_counts(b);
    if (dyn_f >= 0) {
        r.dyn_f = dyn_f;
        r.bytes = encode_runs(counts, dyn_f);
        return r;
    }
    // Like gftopk: of equally short encodings the one with the largest dyn_f wins, and the
    // bitmap is taken only when it is strictly shorter than the best run encoding.
    size_t best = count_nybbles(counts, 0);
    int best_f = 0;
    for (int f = 1; f <= 13; ++f) {
        const size_t n = count_nybbles(counts, f);
        if (n <= best) {
            best = n;
            best_f = f;
        }
    }
    if ((best + 1) / 2 > (area + 7) / 8) {
        r.dyn_f = 14;
        r.bytes = encode_bitmap(b);
    } else {
        r.dyn_f = best_f;
        r.bytes = encode_runs(counts, best_f);
    }
    return r;
}

PkWriter::PkWriter(const PkPre &pre) {
    out_.u8(pk::pre);
    out_.u8(pre.id);
    const std::string comment = pre.comment.substr(0, 255);
    out_.u8(static_cast<uint32_t>(comment.size()));
    out_.str(comment);
    out_.be(4, pre.design_size);
    out_.be(4, pre.checksum);
    out_.be(4, pre.hppp);
    out_.be(4, pre.vppp);
}

size_t PkWriter::character(const PkChar &c) {
    PkRaster r;
    if (c.nybbles || c.raster) {
        if (c.dyn_f < 0 || c.dyn_f > 14)
            throw std::invalid_argument("PkChar: a hand-written raster needs dyn_f 0..14");
        r.dyn_f = c.dyn_f;
        r.black_first = c.black_first;
        r.bytes = c.raster ? *c.raster : pk_nybbles_to_bytes(*c.nybbles);
    } else {
        r = pk_pack(c.bitmap, c.dyn_f);
    }
    const uint32_t w = c.width.value_or(static_cast<uint32_t>(c.bitmap.width));
    const uint32_t h = c.height.value_or(static_cast<uint32_t>(c.bitmap.height));
    const uint32_t rl = static_cast<uint32_t>(r.bytes.size());

    PkForm form = c.form;
    if (form == PkForm::Auto) {
        const bool whole = c.dx >= 0 && (c.dx & 0xffff) == 0 && c.dy == 0;
        const int32_t dm = c.dx >> 16;
        const bool tfm_ok = c.tfm >= 0 && c.tfm < (1 << 24);
        auto fits = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
        if (whole && tfm_ok && dm < 256 && w < 256 && h < 256 && fits(c.hoff, -128, 127) &&
            fits(c.voff, -128, 127) && rl + 8 < 1024)
            form = PkForm::Short;
        else if (whole && tfm_ok && dm < 65536 && w < 65536 && h < 65536 &&
                 fits(c.hoff, -32768, 32767) && fits(c.voff, -32768, 32767) && rl + 13 < 3 * 65536)
            form = PkForm::ExtendedShort;
        else
            form = PkForm::Long;
    }

    const size_t start = out_.size();
    const uint32_t flag = static_cast<uint32_t>(r.dyn_f) << 4 | (r.black_first ? 8 : 0);
    const uint32_t dm = static_cast<uint32_t>(c.dx) >> 16;
    switch (form) {
    case PkForm::Short: {
        const uint32_t pl = c.packet_length.value_or(rl + 8);
        out_.u8(flag | ((pl >> 8) & 3));
        out_.u8(pl);
        out_.u8(c.code);
        out_.be(3, static_cast<uint32_t>(c.tfm));
        out_.u8(dm);
        out_.u8(w);
        out_.u8(h);
        out_.sbe(1, c.hoff);
        out_.sbe(1, c.voff);
        break;
    }
    case PkForm::ExtendedShort: {
        const uint32_t pl = c.packet_length.value_or(rl + 13);
        out_.u8(flag | 4 | ((pl >> 16) & 3));
        out_.be(2, pl);
        out_.u8(c.code);
        out_.be(3, static_cast<uint32_t>(c.tfm));
        out_.be(2, dm);
        out_.be(2, w);
        out_.be(2, h);
        out_.sbe(2, c.hoff);
        out_.sbe(2, c.voff);
        break;
    }
    case PkForm::Long:
    case PkForm::Auto: {
        const uint32_t pl = c.packet_length.value_or(rl + 28);
        out_.u8(flag | 7);
        out_.be(4, pl);
        out_.be(4, c.code);
        out_.sbe(4, c.tfm);
        out_.sbe(4, c.dx);
        out_.sbe(4, c.dy);
        out_.be(4, w);
        out_.be(4, h);
        out_.sbe(4, c.hoff);
        out_.sbe(4, c.voff);
        break;
    }
    }
    out_.raw(r.bytes);
    return start;
}

void PkWriter::special(std::string_view s) { special(s.size() < 256 ? 1 : 4, s); }

void PkWriter::special(int n, std::string_view s) {
    if (n < 1 || n > 4)
        throw std::invalid_argument("PkWriter::special: width must be 1..4");
    out_.u8(pk::xxx1 + n - 1);
    out_.be(n, static_cast<uint32_t>(s.size()));
    out_.str(s);
}

void PkWriter::yyy(uint32_t v) {
    out_.u8(pk::yyy);
    out_.be(4, v);
}

void PkWriter::no_op() { out_.u8(pk::no_op); }

void PkWriter::raw(const Bytes &b) { out_.raw(b); }

Bytes PkWriter::finish(bool pad) {
    out_.u8(pk::post);
    while (pad && out_.size() % 4)
        out_.u8(pk::no_op);
    return out_.bytes();
}

} // namespace testlib
