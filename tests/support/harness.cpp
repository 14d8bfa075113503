/*
 * Runs the driver's entry point inside the test process and collects what it writes in temporary
 * files. The driver's globals console and outfp, descriptor 1 and the environment are shared by
 * the whole process, so the capture classes change them in their constructors and put back or
 * discard in their destructors. Nested captures of the console must therefore end in reverse
 * order.
 */
#include "support/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/entry.h"
#include "printer/printer.h"

namespace harness {

// Reads from the start and stops at the end of the file, so later writes to the same stream append
// and the text can be asked for again.
static std::string slurp(FILE *f) {
    std::string s;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

result run(const std::vector<std::string> &args) { return runas("dvidot", args); }

std::vector<std::string> scratchleft() {
    std::vector<std::string> left;
    for (const char *n : scratchnames)
        if (std::filesystem::exists(std::filesystem::symlink_status(n)))
            left.push_back(n);
    return left;
}

result runas(const std::string &argv0, const std::vector<std::string> &args) {
    std::vector<std::string> store = {argv0};
    store.insert(store.end(), args.begin(), args.end());
    // These pointers lead into the strings of store, which must not change until the driver
    // returns.
    std::vector<char *> argv;
    for (auto &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    consolecapture con;
    // Standard output is captured through its descriptor.
    std::fflush(stdout);
    FILE *outcap = std::tmpfile();
    int oldout = dup(fileno(stdout));
    dup2(fileno(outcap), fileno(stdout));

    int code = dvidot_main(static_cast<int>(store.size()), argv.data());

    // Text still buffered by the run has to reach the capture file before descriptor 1 is switched
    // back.
    std::fflush(stdout);
    dup2(oldout, fileno(stdout));
    close(oldout);
    result r{code, con.text(), slurp(outcap)};
    std::fclose(outcap);
    return r;
}

consolecapture::consolecapture() : file_(std::tmpfile()), saved_(console) {
    if (!file_)
        throw std::runtime_error("cannot create a file for the console");
    console = file_;
}

consolecapture::~consolecapture() {
    console = saved_;
    std::fclose(file_);
}

std::string consolecapture::text() const { return slurp(file_); }

envvar::envvar(const char *name, const char *value) : name_(name) {
    const char *o = std::getenv(name);
    had_ = o != nullptr;
    // Copied before setenv or unsetenv, which may invalidate the pointer getenv returned.
    if (o)
        old_ = o;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

envvar::~envvar() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

printcapture::printcapture() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("dvidot-capture-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    if (!outfp.open(path_.c_str()))
        throw std::runtime_error("cannot create " + path_.string());
}

printcapture::~printcapture() {
    outfp.discard();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

std::vector<uint8_t> printcapture::take() {
    outfp.flush();
    std::vector<uint8_t> all = support::readfile(path_);
    // Skips what earlier calls returned: with 100 bytes taken and 250 in the file, the last 150
    // come back. The min keeps the start within a file that is shorter than taken_.
    std::vector<uint8_t> fresh(all.begin() + static_cast<long>(std::min(taken_, all.size())),
                               all.end());
    taken_ = all.size();
    return fresh;
}

} // namespace harness
