// Costs that would grow as a product of two sizes: font selection among many
// fonts, missing fonts against a long substitution file, the fill bytes at
// the end of a DVI or GF file, and a huge font file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "driver/diag.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"

namespace {

// The console of the driver goes nowhere while the object lives.
class quiet {
  public:
    quiet() : null_(std::fopen("/dev/null", "w")), saved_(console) { console = null_; }
    ~quiet() {
        console = saved_;
        std::fclose(null_);
    }
    quiet(const quiet &) = delete;
    quiet &operator=(const quiet &) = delete;

  private:
    FILE *null_;
    FILE *saved_;
};

testlib::bytevector onefont() {
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('a', {"##", "##"}, 0, 1, 1 << 19, 2));
    return pk.finish();
}

// The work a page does after its font definitions: a document of n fonts
// (all of one file) whose postamble is read, then 200,000 selections in an
// order that visits every font, as a long document does.
void BM_FontSelection(benchmark::State &state) {
    support::workdir dir;
    const int n = static_cast<int>(state.range(0));
    support::writefile("fonts/174/sel.pk", onefont());
    testlib::dviwriter d;
    for (int k = 0; k < n; ++k) {
        testlib::dvifont f;
        f.k = static_cast<uint32_t>(k);
        f.name = "sel";
        d.fntdef(f);
    }
    d.bop(1);
    d.eop();
    support::writefile("sel.dvi", d.finish());
    quiet q;
    setdefaults();
    settings.silent = true;
    settings.texfonts = "fonts/";
    resetfonts();
    if (!dvi.dvistream.open("sel.dvi")) {
        state.SkipWithError("cannot open sel.dvi");
        return;
    }
    readpost();
    constexpr int SELECTIONS = 200000;
    for (auto _ : state) {
        uint32_t x = 12345;
        for (int i = 0; i < SELECTIONS; ++i) {
            x = x * 1103515245u + 12345u;
            setfntnm(static_cast<int32_t>((x >> 8) % static_cast<uint32_t>(n)));
        }
        benchmark::DoNotOptimize(fontst.curfont);
    }
    freefonts();
    dvi.dvistream.close();
    state.SetItemsProcessed(state.iterations() * SELECTIONS);
}
BENCHMARK(BM_FontSelection)->Arg(30)->Arg(3000)->Unit(benchmark::kMillisecond);

// doc.dvi: one blank page and n fonts that exist nowhere.
void missingfonts(int n) {
    testlib::dviwriter d;
    for (int k = 0; k < n; ++k) {
        testlib::dvifont f;
        f.k = static_cast<uint32_t>(k);
        f.name = "missing" + std::to_string(k);
        d.fntdef(f);
    }
    d.bop(1);
    d.eop();
    support::writefile("doc.dvi", d.finish());
}

// Runs the driver on doc.dvi in every iteration, fonts under fonts/; each
// run must end with the exit code given. The size of its console text.
size_t runs(benchmark::State &state, std::vector<std::string> args, int code = 0) {
    args.insert(args.end(), {"-q", "-l", "-eTEXFONTS=fonts/", "-eTEXINPUTS=inputs/", "doc.dvi"});
    size_t console = 0;
    for (auto _ : state) {
        auto r = harness::run(args);
        if (r.code != code)
            state.SkipWithError("dvidot ended otherwise");
        console = r.console.size();
    }
    return console;
}

// A whole run of one page that defines range(0) fonts found nowhere, with a
// substitution file of range(1) lines that name other fonts.
void BM_MissingFontsSubstitution(benchmark::State &state) {
    support::workdir dir;
    const int fonts = static_cast<int>(state.range(0));
    missingfonts(fonts);
    std::string sub;
    for (int i = 0; i < state.range(1); ++i)
        sub += "other" + std::to_string(i) + (i % 2 ? " -> cmr10\n" : ".1000 -> cmr10.1200\n");
    support::writetext("doc.sub", sub);
    const size_t console = runs(state, {});
    state.SetItemsProcessed(state.iterations() * fonts);
    state.counters["console_bytes"] = static_cast<double>(console);
}
BENCHMARK(BM_MissingFontsSubstitution)->Args({100, 1000})->Unit(benchmark::kMillisecond);

// One missing font and a substitution file that is one line of range(0)
// bytes of garbage: the console (and the log) it costs.
void BM_SubstitutionLongLine(benchmark::State &state) {
    support::workdir dir;
    missingfonts(1);
    std::string line(static_cast<size_t>(state.range(0)), 'g');
    for (size_t i = 0; i < line.size(); i += 7)
        line[i] = ' ';
    support::writetext("doc.sub", line + "\n");
    state.counters["console_bytes"] = static_cast<double>(runs(state, {}));
}
BENCHMARK(BM_SubstitutionLongLine)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

// A one-page document whose DVI file (range(1) = 0) or whose one GF font
// (range(1) = 1) ends in range(0) fill bytes.
void BM_FillBytes(benchmark::State &state) {
    support::workdir dir;
    const int fill = static_cast<int>(state.range(0));
    const bool gf = state.range(1) != 0;
    testlib::gfwriter g;
    g.character(testlib::gfchar('a', {"##", "##"}, 0, 1, 1 << 19, 2 << 16));
    g.postpost({.fill = gf ? fill : -1});
    support::writefile("fonts/174/fill.gf", g.finish());
    testlib::dvifont f;
    f.name = "fill";
    testlib::dviwriter d;
    d.fntdef(f);
    d.bop(1);
    d.fnt(0);
    d.setchar('a');
    d.eop();
    d.postpost({.fill = gf ? 4 : fill});
    support::writefile("doc.dvi", d.finish());
    runs(state, {});
    state.SetBytesProcessed(state.iterations() * fill);
}
BENCHMARK(BM_FillBytes)
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A font file of range(0) MiB (sparse: a PK preamble, then zeros), read with
// -a (range(1) = 1) or without; the run ends with a fatal error either way.
void BM_HugeFontFile(benchmark::State &state) {
    support::workdir dir;
    const long size = static_cast<long>(state.range(0)) << 20;
    std::filesystem::create_directories("fonts/174");
    testlib::bytevector head = onefont();
    head.resize(30); // the preamble and the start of the first packet
    support::writefile("fonts/174/huge.pk", head);
    if (truncate("fonts/174/huge.pk", size) != 0) {
        state.SkipWithError("cannot make the file");
        return;
    }
    testlib::dvifont f;
    f.name = "huge";
    testlib::dviwriter d;
    d.fntdef(f);
    d.bop(1);
    d.eop();
    support::writefile("doc.dvi", d.finish());
    runs(state, state.range(1) ? std::vector<std::string>{"-a"} : std::vector<std::string>{}, 1);
}
BENCHMARK(BM_HugeFontFile)
    ->Args({512, 0})
    ->Args({512, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
