// Whole runs of the driver in-process: pages of rules only, and pages of
// text in a PK font, with and without run-length encoding. And the PK writer
// and reader of dvidot-mkfonts on a font of large glyphs.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "driver/diag.h"
#include "fontkit/pkread.h"
#include "fontkit/pkwrite.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"
#include "testlib/pkwriter.h"

namespace {

// n pages, each with 60 lines of 70 characters (or of 70 small rules).
testlib::bytevector document(int n, bool text) {
    testlib::dvifont f;
    f.name = "bench";
    testlib::dviwriter d;
    d.fntdef(f);
    for (int p = 1; p <= n; ++p) {
        d.bop(p);
        d.fnt(0);
        for (int line = 0; line < 60; ++line) {
            d.push();
            d.down(786432 * (line + 1));
            for (int c = 0; c < 70; ++c) {
                if (text)
                    d.setchar('a' + c % 26);
                else
                    d.setrule(300000, 300000);
                // Ten gaps a line, after columns 6, 13, ... 69.
                if (c % 7 == 6)
                    d.right(200000);
            }
            d.pop();
        }
        d.eop();
    }
    return d.finish();
}

void install(const std::filesystem::path &dir) {
    testlib::pkwriter pk;
    for (int c = 'a'; c <= 'z'; ++c) {
        std::vector<std::string> art(12, std::string(9, '.'));
        // The letter only changes the column step, and only modulo 5 matters, so a and f share a
        // shape. Row 0 of a (step 3) is "#.#..#.#."; c has step 5, so its rows are wholly black or
        // wholly white.
        for (int r = 0; r < 12; ++r)
            for (int x = 0; x < 9; ++x)
                if ((r * 7 + x * (c - 'a' + 3)) % 5 < 2)
                    art[r][x] = '#';
        pk.character(testlib::pkchar(c, art, 0, 11, 1 << 19, 11));
    }
    support::writefile(dir / "fonts/174/bench.pk", pk.finish());
}

void run(benchmark::State &state, bool text, bool rle) {
    support::workdir dir;
    install(dir.path());
    const int pages = static_cast<int>(state.range(0));
    support::writefile("doc.dvi", document(pages, text));
    FILE *null = std::fopen("/dev/null", "w");
    FILE *saved = console;
    console = null;
    for (auto _ : state) {
        std::vector<std::string> args = {"-q", "-eTEXFONTS=fonts/", "doc.dvi"};
        if (rle)
            args.insert(args.begin(), "-r");
        if (harness::run(args).code != 0)
            state.SkipWithError("dvidot failed");
    }
    // The global console must stop pointing at this stream before it is closed.
    console = saved;
    std::fclose(null);
    // Items are pages, so the reported rate is pages per second.
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size("doc.p18"));
}

void BM_RulePages(benchmark::State &s) { run(s, false, false); }
void BM_TextPages(benchmark::State &s) { run(s, true, false); }
void BM_TextPagesRunLength(benchmark::State &s) { run(s, true, true); }

// The argument is the page count: 20 pages x 60 lines x 70 columns make 84,000 characters or rules
// a run.
BENCHMARK(BM_RulePages)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPages)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPagesRunLength)->Arg(20)->Unit(benchmark::kMillisecond);

// 128 glyphs of n x n pixels, rings and bars of several thicknesses: the
// shapes of letters at a large size (n = 150 is a 25pt em at 300 dpi), with
// long runs, repeated rows and rows that change at every column.
fontkit::pkfont bigfont(int n) {
    fontkit::pkfont f;
    f.designsize = 10 << 20;
    for (uint32_t c = 0; c < 128; ++c) {
        fontkit::pkchar ch;
        ch.code = c;
        ch.tfm = 1 << 19;
        // dx is in pixels x 2^16. The added fraction is at most 127 x 311 = 39497, below 65536, so
        // the whole part stays n; except for code 0, a header that carries whole pixels cannot
        // hold dx exactly.
        ch.dx = (n << 16) + static_cast<int32_t>(c * 311);
        fontkit::glyph &g = ch.raster;
        g.width = g.height = n;
        g.voff = n - 1;
        g.pixels.assign(static_cast<size_t>(n) * n, 0);
        const int t = 2 + static_cast<int>(c % 9);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Coordinates are doubled to keep the centre in integers, so 4 * t here is a ring
                // 2t pixels thick. With n = 40 and t = 10, in is -2 and its square 4: the ring
                // closes to a disc with one white pixel, at (20, 20).
                const int dx = 2 * x - n, dy = 2 * y - n, r2 = dx * dx + dy * dy;
                const int out = n - 2, in = n - 2 - 4 * t;
                bool black = r2 <= out * out && r2 >= in * in;
                if (c % 3 == 0 && x >= n / 2 - t && x < n / 2 + t)
                    black = true; // a stem
                // This assigns where the stem only adds, so it must come last: it also clears ring
                // and stem pixels in its two rows.
                if (c % 5 == 0 && y >= n / 3 && y < n / 3 + 2)
                    black = (x + y) % 2 == 0; // a dithered bar
                g.set(x, y, black);
            }
        f.chars.push_back(std::move(ch));
    }
    return f;
}

void BM_WritePk(benchmark::State &state) {
    const fontkit::pkfont f = bigfont(static_cast<int>(state.range(0)));
    // Kept outside the loop because each written file dies with its iteration.
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> pk = fontkit::writepk(f);
        bytes = pk.size();
        benchmark::DoNotOptimize(pk.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.chars.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_ReadPk(benchmark::State &state) {
    const std::vector<uint8_t> pk = fontkit::writepk(bigfont(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // A fresh font each time, so no run starts with the glyphs of the one before.
        fontkit::pkfont f;
        std::string err;
        if (!fontkit::readpk(pk, f, err))
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(f.chars.data());
    }
    // The glyph count of bigfont, written out because f lives only inside the loop; the two must
    // agree.
    state.SetItemsProcessed(state.iterations() * 128);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pk.size()));
}

// The argument is the glyph's side: 1,600 pixels against 22,500, about 14 times as many.
BENCHMARK(BM_WritePk)->Arg(40)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPk)->Arg(40)->Arg(150)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
