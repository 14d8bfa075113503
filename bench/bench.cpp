// Whole runs of the driver in-process: pages of rules only, and pages of
// text in a PK font, with and without run-length encoding.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "driver/diag.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"
#include "testlib/pkwriter.h"

namespace {

// n pages, each with 60 lines of 70 characters (or of 70 small rules).
testlib::Bytes document(int n, bool text) {
    testlib::DviFont f;
    f.name = "bench";
    testlib::DviWriter d;
    d.fnt_def(f);
    for (int p = 1; p <= n; ++p) {
        d.bop(p);
        d.fnt(0);
        for (int line = 0; line < 60; ++line) {
            d.push();
            d.down(786432 * (line + 1));
            for (int c = 0; c < 70; ++c) {
                if (text)
                    d.set_char('a' + c % 26);
                else
                    d.set_rule(300000, 300000);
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
    testlib::PkWriter pk;
    for (int c = 'a'; c <= 'z'; ++c) {
        std::vector<std::string> art(12, std::string(9, '.'));
        for (int r = 0; r < 12; ++r)
            for (int x = 0; x < 9; ++x)
                if ((r * 7 + x * (c - 'a' + 3)) % 5 < 2)
                    art[r][x] = '#';
        pk.character(testlib::pk_char(c, art, 0, 11, 1 << 19, 11));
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
    console = saved;
    std::fclose(null);
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size("doc.p18"));
}

void BM_RulePages(benchmark::State &s) { run(s, false, false); }
void BM_TextPages(benchmark::State &s) { run(s, true, false); }
void BM_TextPagesRunLength(benchmark::State &s) { run(s, true, true); }

BENCHMARK(BM_RulePages)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPages)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPagesRunLength)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
