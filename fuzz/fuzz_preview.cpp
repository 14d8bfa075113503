// The input is a printer stream (.p18) for the preview tool's decoder. No
// input may make it do anything but deliver pages or throw a decodeerror,
// and every way of reading a stream must agree:
//
// - the push decoder fed the whole stream at once, fed it in pieces of
//   sizes drawn from the input's hash (empty pieces too), and p18::decode
//   give the same pages (number, statistics, bitmap) and the same error
//   (offset and text);
// - the pages lie end to end from offset 0, and a stream that decodes ends
//   where its last page does;
// - after an error every later call throws that error again; after finish,
//   or after the page sink has thrown, every later call throws logic_error;
// - the first page, written as a PNG at a scale drawn from the hash (1 to
//   64), reads back with libpng at the reduced size, each pixel black
//   exactly when a dot of its cell is inked, and no partial file is left.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>

#include "harness.h"
#include "pngout.h"
#include "preview/p18decode.h"

namespace {
using fuzzharness::fail;

struct Record {
    int number;
    p18::pagestats stats;
    uint64_t hash;
    size_t ink;
};

bool same(const Record &a, const Record &b) {
    return a.number == b.number && a.stats.offset == b.stats.offset &&
           a.stats.bytes == b.stats.bytes && a.stats.bands == b.stats.bands &&
           a.stats.segments == b.stats.segments && a.stats.spaces == b.stats.spaces &&
           a.stats.ink == b.stats.ink && a.hash == b.hash && a.ink == b.ink;
}

std::string describe(const Record &r) {
    return "page " + std::to_string(r.number) + " at " + std::to_string(r.stats.offset) + ", " +
           std::to_string(r.stats.bytes) + " bytes, " + std::to_string(r.ink) + " dots";
}

uint64_t fnv(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The bitmap's hash and ink count, a word at a time: this runs three times for every page.
Record record(const p18::decodedpage &p) {
    Record r{p.number, p.stats, 1469598103934665603ull, 0};
    for (int y = 0; y < p18::pageheight; ++y) {
        auto row = p.bitmap.row(y);
        for (size_t i = 0; i < row.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, row.data() + i, 8);
            r.hash = (r.hash ^ w) * 1099511628211ull;
            r.ink += static_cast<size_t>(std::popcount(w));
        }
    }
    return r;
}

struct Outcome {
    std::vector<Record> pages;
    std::optional<p18::decodeerror> error;
};

void samerror(const p18::decodeerror &want, const p18::decodeerror &got, const char *how) {
    if (got.offset() != want.offset() || got.detail() != want.detail())
        fail(how, std::string("\n  expected: ") + want.what() + "\n  got:      " + got.what());
}

// Calls f and wants it to throw exactly `want`.
template <class F> void throwsagain(F f, const p18::decodeerror &want, const char *how) {
    try {
        f();
    } catch (const p18::decodeerror &e) {
        samerror(want, e, how);
        return;
    } catch (const std::exception &e) {
        fail(how, std::string("another exception: ") + e.what());
    }
    fail(how, "no exception");
}

template <class F> void throwslogic(F f, const char *how) {
    try {
        f();
    } catch (const std::logic_error &) {
        return;
    } catch (const std::exception &e) {
        fail(how, std::string("another exception: ") + e.what());
    }
    fail(how, "no exception");
}

// Checks the pages delivered so far as each arrives.
struct Sequence {
    size_t end = 0;
    void next(const Record &r, size_t count) {
        if (r.number != static_cast<int>(count) + 1)
            fail("pages out of order", describe(r));
        if (r.stats.offset != end)
            fail("a page does not start where the last one ended", describe(r));
        if (r.stats.bytes < 8 || r.stats.bands < 1 || r.stats.bands > p18::bandcount)
            fail("impossible page statistics", describe(r));
        if ((r.ink == 0) != r.stats.ink.empty())
            fail("ink count and ink box disagree", describe(r));
        end = r.stats.offset + r.stats.bytes;
    }
};

// Anything but a decodeerror out of the decoder is a finding.
[[noreturn]] void foreign(const std::exception &e) {
    fail("the decoder threw something other than a decodeerror", e.what());
}

Outcome whole(std::span<const uint8_t> in, std::optional<p18::pagebitmap> &first) {
    Outcome o;
    Sequence seq;
    p18::decoder dec([&](const p18::decodedpage &p) {
        Record r = record(p);
        seq.next(r, o.pages.size());
        o.pages.push_back(r);
        if (!first)
            first = p.bitmap;
    });
    try {
        dec.feed(in);
        dec.finish();
    } catch (const p18::decodeerror &e) {
        o.error = e;
    } catch (const std::exception &e) {
        foreign(e);
    }
    if (o.error) {
        if (o.error->offset() > dec.offset() || dec.offset() > in.size())
            fail("an error offset beyond the bytes read", o.error->what());
        if (static_cast<size_t>(dec.pages()) != o.pages.size())
            fail("pages() differs from the pages delivered");
        throwsagain([&] { dec.feed(in.subspan(0, 0)); }, *o.error, "feed after an error");
        throwsagain([&] { dec.finish(); }, *o.error, "finish after an error");
    } else {
        if (dec.offset() != in.size() || seq.end != in.size())
            fail("a stream that decodes does not end with its last page",
                 std::to_string(seq.end) + " of " + std::to_string(in.size()) + " bytes");
        if (static_cast<size_t>(dec.pages()) != o.pages.size())
            fail("pages() differs from the pages delivered");
        throwslogic([&] { dec.feed(in); }, "feed after finish");
    }
    return o;
}

struct SinkStop {};

// Feeds the stream in pieces; when stopat is a page index, the sink throws there.
void pieces(std::span<const uint8_t> in, const Outcome &ref, uint64_t h,
            std::optional<size_t> stopat) {
    std::vector<Record> got;
    Sequence seq;
    p18::decoder dec([&](const p18::decodedpage &p) {
        Record r = record(p);
        seq.next(r, got.size());
        if (got.size() >= ref.pages.size() || !same(r, ref.pages[got.size()]))
            fail("a page differs when the stream comes in pieces",
                 describe(r) + (got.size() < ref.pages.size()
                                    ? ", whole: " + describe(ref.pages[got.size()])
                                    : std::string(", not in the whole stream")));
        got.push_back(r);
        if (stopat && got.size() == *stopat + 1)
            throw SinkStop{};
    });
    size_t at = 0;
    try {
        while (at < in.size()) {
            h = h * 6364136223846793005ull + 1442695040888963407ull;
            const unsigned r = static_cast<unsigned>(h >> 33);
            // Mostly short pieces, some empty, now and then a long one.
            size_t n = r % 8 == 0 ? r % 4096 : r % 17;
            n = std::min(n, in.size() - at);
            dec.feed(in.subspan(at, n));
            at += n;
        }
        dec.finish();
    } catch (const SinkStop &) {
        throwslogic([&] { dec.feed(in.subspan(0, 0)); }, "feed after the sink threw");
        throwslogic([&] { dec.finish(); }, "finish after the sink threw");
        return;
    } catch (const p18::decodeerror &e) {
        if (!ref.error)
            fail("a stream that decodes whole fails in pieces", e.what());
        samerror(*ref.error, e, "another error when the stream comes in pieces");
        if (got.size() != ref.pages.size())
            fail("fewer pages in pieces before the error");
        return;
    } catch (const std::exception &e) {
        foreign(e);
    }
    if (ref.error)
        fail("a stream that fails whole decodes in pieces", ref.error->what());
    if (got.size() != ref.pages.size())
        fail("another number of pages in pieces");
}

void decodeall(std::span<const uint8_t> in, const Outcome &ref) {
    try {
        std::vector<p18::decodedpage> pages = p18::decode(in);
        if (ref.error)
            fail("p18::decode accepts a stream the decoder refuses", ref.error->what());
        if (pages.size() != ref.pages.size())
            fail("p18::decode gives another number of pages");
        for (size_t i = 0; i < pages.size(); ++i)
            if (!same(record(pages[i]), ref.pages[i]))
                fail("p18::decode gives another page", describe(ref.pages[i]));
    } catch (const p18::decodeerror &e) {
        if (!ref.error)
            fail("p18::decode refuses a stream the decoder accepts", e.what());
        samerror(*ref.error, e, "p18::decode gives another error");
    }
}

void png(const p18::pagebitmap &page, int scale) {
    const std::string path = "page.png";
    std::string why;
    if (!preview::writepng(path, page, scale, why))
        fail("writepng failed", why);
    if (!support::readfile(path + ".part").empty())
        fail("writepng left its partial file");
    const int w = preview::reducedsize(p18::pagewidth, scale);
    const int h = preview::reducedsize(p18::pageheight, scale);
    std::vector<uint8_t> want(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int y = 0; y < p18::pageheight; ++y) {
        auto row = page.row(y);
        for (size_t i = 0; i < row.size(); ++i)
            for (int b = 0; row[i] && b < 8; ++b)
                if (row[i] & (0x80u >> b)) {
                    const int x = static_cast<int>(8 * i) + b;
                    want[static_cast<size_t>(y / scale) * static_cast<size_t>(w) +
                         static_cast<size_t>(x / scale)] = 1;
                }
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        fail("libpng cannot read the PNG", img.message);
    img.format = PNG_FORMAT_GRAY;
    if (static_cast<int>(img.width) != w || static_cast<int>(img.height) != h) {
        png_image_free(&img);
        fail("a PNG of another size", std::to_string(img.width) + " x " +
                                          std::to_string(img.height) + " at scale " +
                                          std::to_string(scale));
    }
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr))
        fail("libpng cannot decode the PNG", img.message);
    for (size_t i = 0; i < want.size(); ++i)
        if ((grey[i] < 128) != (want[i] != 0))
            fail("a PNG pixel that is not the reduction of its cell",
                 "pixel " + std::to_string(i % static_cast<size_t>(w)) + ", " +
                     std::to_string(i / static_cast<size_t>(w)) + " at scale " +
                     std::to_string(scale));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzharness::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    const uint64_t h = fnv(data, size);
    std::optional<p18::pagebitmap> first;
    const Outcome ref = whole(in, first);
    std::optional<size_t> stopat;
    if (!ref.pages.empty() && h % 5 == 0)
        stopat = (h >> 8) % ref.pages.size();
    pieces(in, ref, h, stopat);
    decodeall(in, ref);
    if (first)
        png(*first, 1 + static_cast<int>((h >> 24) % 64));
    return 0;
}
