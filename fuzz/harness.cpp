#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/diag.h"
#include "driver/entry.h"

namespace fs = std::filesystem;

namespace fuzzharness {

namespace {
support::workdir *work = nullptr;
FILE *devnull = nullptr;
bool capture = false;
std::string captured;

// libFuzzer flags whose values are paths; every other argument that does
// not start with '-' is a corpus directory or an input file.
constexpr std::string_view pathflags[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=",      "-merge_control_file=",
    "-features_dir=",    "-data_flow_trace=",     "-stop_file=", "-mutation_graph_file=",
};

std::string absolute(const std::string &p) { return p.empty() ? p : fs::absolute(p).string(); }

std::string absolutearg(const std::string &a) {
    if (a.empty())
        return a;
    if (a[0] != '-')
        return absolute(a);
    for (std::string_view f : pathflags)
        if (a.compare(0, f.size(), f) == 0)
            return std::string(f) + absolute(a.substr(f.size()));
    static constexpr std::string_view seeds = "-seed_inputs=";
    if (a.compare(0, seeds.size(), seeds) == 0 && a.size() > seeds.size() &&
        a[seeds.size()] != '@') {
        std::string out(seeds), list = a.substr(seeds.size());
        size_t start = 0;
        for (;;) {
            size_t comma = list.find(',', start);
            out += absolute(list.substr(start, comma - start));
            if (comma == std::string::npos)
                break;
            out += ',';
            start = comma + 1;
        }
        return out;
    }
    return a;
}

// Removed with its contents when the process ends.
void removework() { delete work; }

int countfds() {
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    int n = 0;
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}

const char *const scratch[] = {"XXXXXXXX.TMA", "XXXXXXXX.TMB", "XXXXXXXX.TMC", "XXXXXXXX.TMD"};
} // namespace

void init(int *argc, char ***argv) {
    // The fork and merge modes start this program again by the name in
    // argv[0], after this process has left the directory it started in.
    static std::vector<std::string> args;
    static std::vector<char *> ptrs;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i == 0)
            a = n > 0 ? std::string(self, static_cast<size_t>(n)) : absolute(a);
        else
            a = absolutearg(a);
        args.push_back(a);
    }
    // Without a prefix libFuzzer saves crashing inputs in the current directory, which is
    // about to become the work directory (removed at exit): keep them where the user started.
    bool prefix = false;
    for (const std::string &a : args)
        prefix = prefix || a.rfind("-artifact_prefix=", 0) == 0 ||
                 a.rfind("-exact_artifact_path=", 0) == 0;
    if (!prefix)
        args.push_back("-artifact_prefix=" + fs::current_path().string() + "/");
    for (std::string &a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    *argv = ptrs.data();

    try {
        work = new support::workdir("dvidot-fuzz");
    } catch (const std::exception &e) {
        fail("cannot make the work directory", e.what());
    }
    std::atexit(removework);

    // The driver targets never start Ghostscript: a process for each input
    // would leave them slow, and what it does with PostScript is its own
    // matter. fuzz_specials takes the specials' parser and page programs.
    setenv("DVIDOT_GRAPHICS", "off", 1);

    devnull = std::fopen("/dev/null", "w");
    if (!devnull)
        fail("cannot open /dev/null");
    console = devnull;
}

void captureconsole(bool on) { capture = on; }
const std::string &consoletext() { return captured; }

namespace {
// The printer stream of a run holds whole pages only (a page is written at its eop, or not at
// all): ESC 3 24, then 1 to 84 bands of 24 rows from the top of the page down, each band its
// graphics segments (ESC * 39 nL nH and 3n bytes) and spaces of 18 columns, at most 1472
// columns in all, ended by CR LF; then ESC 2 and a form feed.
void checkprinter(const testlib::bytevector &b) {
    size_t i = 0;
    auto bad = [&](const char *why) {
        fail("malformed printer stream", std::string(why) + " at byte " + std::to_string(i));
    };
    auto at = [&](size_t k) -> int { return i + k < b.size() ? b[i + k] : -1; };
    while (i < b.size()) {
        if (at(0) != 27 || at(1) != '3' || at(2) != 24)
            bad("no ESC 3 24 at the start of a page");
        i += 3;
        int bands = 0;
        for (;;) {
            if (at(0) == 27 && at(1) == '2')
                break;
            if (++bands > 84)
                bad("more than 84 bands on a page");
            long columns = 0;
            while (at(0) != '\r') {
                if (at(0) == ' ') {
                    columns += 18;
                    ++i;
                } else if (at(0) == 27 && at(1) == '*' && at(2) == 39 && at(4) >= 0) {
                    const long n = at(3) + 256L * at(4);
                    if (n == 0)
                        bad("an empty graphics segment");
                    columns += n;
                    i += 5 + 3 * static_cast<size_t>(n);
                    if (i > b.size())
                        bad("a graphics segment cut short");
                } else {
                    bad("neither a graphics segment nor a space in a band");
                }
                if (columns > 1472)
                    bad("a band wider than 1472 columns");
            }
            if (at(1) != '\n')
                bad("a band not ended by CR LF");
            i += 2;
        }
        if (bands == 0)
            bad("a page without a band");
        if (at(2) != 12)
            bad("no form feed after ESC 2");
        i += 3;
    }
}

int runonce(const std::vector<std::string> &args) {
    std::vector<std::string> words;
    words.push_back("dvidot");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    char *text = nullptr;
    size_t textlen = 0;
    if (capture) {
        console = open_memstream(&text, &textlen);
        if (!console)
            fail("cannot capture the console");
    }
    // The printer stream of the last file named is checked after the run.
    std::string out = args.empty() ? std::string() : args.back();
    out = out.substr(0, out.rfind('.')) + ".p18";
    ::unlink(out.c_str());
    const int fds = countfds();
    const int rc = dvidot_main(static_cast<int>(words.size()), argv.data());
    if (capture) {
        std::fclose(console);
        console = devnull;
        captured.assign(text ? text : "", textlen);
        std::free(text);
    }
    const int after = countfds();

    if (rc != 0 && rc != 1)
        fail("exit code is neither 0 nor 1", std::to_string(rc));
    for (const char *name : scratch) {
        struct stat st;
        if (lstat(name, &st) == 0)
            fail("scratch file left behind", name);
    }
    if (after != fds)
        fail("file descriptors left open",
             std::to_string(fds) + " before the run, " + std::to_string(after) + " after");
    checkprinter(support::readfile(out));
    return rc;
}

// The whole-file buffer trace shows memory addresses, which differ from run to run.
std::string withoutaddresses(const std::string &text) {
    static const std::regex address("buffer at 0x[0-9a-f]+");
    return std::regex_replace(text, address, "buffer at 0x?");
}
} // namespace

int run(const std::vector<std::string> &args) {
    // FUZZ_REPEAT=1 runs every input twice and wants the same results: the driver must not
    // carry anything from one run into the next (its tests run it in-process too).
    static const bool repeat = std::getenv("FUZZ_REPEAT") && *std::getenv("FUZZ_REPEAT") == '1';
    if (!repeat)
        return runonce(args);
    const bool wascapturing = capture;
    capture = true;
    std::string out = args.empty() ? std::string() : args.back();
    out = out.substr(0, out.rfind('.')) + ".p18";
    const int rc = runonce(args);
    const std::string text = withoutaddresses(captured);
    const testlib::bytevector bytes = support::readfile(out);
    const int again = runonce(args);
    capture = wascapturing;
    if (again != rc)
        fail("a second run gives another exit code",
             std::to_string(rc) + ", then " + std::to_string(again));
    if (withoutaddresses(captured) != text)
        fail("a second run gives another console text",
             "\n--- first run:\n" + text + "\n--- second run:\n" + withoutaddresses(captured));
    if (support::readfile(out) != bytes)
        fail("a second run gives other printer bytes");
    return rc;
}

} // namespace fuzzharness
