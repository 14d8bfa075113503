// A run ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE leaves what a fatal error
// leaves: whole pages in the output, no scratch file. It dies of the signal,
// so that the shell sees it. A file-size limit is the write error the driver
// reports, not a death by SIGXFSZ.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "platform/signals.h"
#include "platform/sysio.h"
#include "support/fonttest.h"
#include "support/proc.h"
#include "testlib/dviwriter.h"

namespace fs = std::filesystem;

namespace {

// Pages with rules in every quarter, so that each page moves the page store
// through all four scratch files; page k's rules are k times as wide.
testlib::bytevector pages(int n, int32_t width, int32_t height = 400000) {
    testlib::dviwriter d;
    for (int p = 1; p <= n; ++p) {
        d.bop(p);
        for (int k = 0; k < 8; ++k) {
            d.down(5000000); // 183 rows
            d.putrule(height, width * p);
        }
        d.eop();
    }
    return d.finish();
}

// The number of whole pages in file when it is the complete output full cut
// back to the end of a page (none when the run ended before creating it);
// -1 when it is anything else.
int wholepages(const std::string &file, const std::vector<uint8_t> &full) {
    if (!fs::exists(file))
        return 0;
    const auto bytes = support::readfile(file);
    if (bytes.size() > full.size() || !std::equal(bytes.begin(), bytes.end(), full.begin()))
        return -1;
    try {
        return static_cast<int>(p18::decode(std::span<const uint8_t>(bytes)).size());
    } catch (const p18::decodeerror &) {
        return -1;
    }
}

constexpr size_t WHOLE = ~size_t{0};
constexpr size_t HALF = WHOLE - 1;

// Where a hook raises the signal (or runs act in its place): in output write
// number at (1 = the first, one write a page) after part of it is written;
// in the first scratch write once at - 1 pages are written; or just after
// scratch file at - 1 is created.
enum class hook { outwrite, scratchwrite, scratchopen };

struct trigger {
    static inline int sig = 0;
    static inline int at = 0;
    static inline size_t part = 0;
    static inline std::function<void()> act;
    static inline int outwrites = 0;
    static inline bool fired = false;
    static void arm(int s, int a, size_t p = 0, std::function<void()> f = nullptr) {
        sig = s;
        at = a;
        part = p;
        act = std::move(f);
        outwrites = 0;
        fired = false;
    }
    static void fire() {
        if (act)
            act();
        else
            raise(sig);
    }
};

ssize_t writethenfire(int fd, const void *buf, size_t n) {
    if (++trigger::outwrites != trigger::at)
        return sysio_default.write(fd, buf, n);
    const size_t first = trigger::part == HALF ? n / 2 : std::min(trigger::part, n);
    const ssize_t k = first > 0 ? sysio_default.write(fd, buf, first) : 0;
    trigger::fire();
    return k > 0 ? k : sysio_default.write(fd, buf, n);
}

ssize_t scratchthenfire(int fd, const void *buf, size_t n, off_t off) {
    if (!trigger::fired && trigger::outwrites == trigger::at - 1) {
        trigger::fired = true;
        trigger::fire();
    }
    return sysio_default.pwrite(fd, buf, n, off);
}

int openthenfire(const char *path, int flags, mode_t mode) {
    const int fd = sysio_default.open(path, flags, mode);
    if (std::strcmp(path, scratchnames[trigger::at - 1]) == 0)
        trigger::fire();
    return fd;
}

TEST(Signals, EndTheRunLikeAFatalError) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child works in this directory
    support::workdir dir;
    support::writefile("doc.dvi", pages(3, 2000000));
    ASSERT_EQ(harness::run({"-q", "-l", "doc.dvi"}).code, 0);
    const auto full = support::readfile("doc.p18");
    ASSERT_EQ(wholepages("doc.p18", full), 3);

    // Each page is one write of the output.
    struct {
        const char *where;
        int sig;
        hook in;
        int at;
        size_t part;
        int pageskept;
    } cases[] = {
        {"output write of page 2, nothing of it written", SIGINT, hook::outwrite, 2, 0, 1},
        {"output write of page 2, half of it written", SIGTERM, hook::outwrite, 2, HALF, 1},
        {"output write of page 3, all of it written", SIGHUP, hook::outwrite, 3, WHOLE, 2},
        {"output write of page 3, one byte written", SIGPIPE, hook::outwrite, 3, 1, 2},
        {"scratch write in page 1", SIGINT, hook::scratchwrite, 1, 0, 0},
        {"scratch write in page 2", SIGTERM, hook::scratchwrite, 2, 0, 1},
        {"scratch file 0 created, not yet locked", SIGINT, hook::scratchopen, 1, 0, 0},
        {"scratch file 3 created", SIGHUP, hook::scratchopen, 4, 0, 0},
    };
    // Each case over no old output, and over a longer one that the run
    // writes over in place: none of the old file survives past the new end.
    for (auto &c : cases)
        for (bool overold : {false, true}) {
            SCOPED_TRACE(c.where);
            SCOPED_TRACE(overold ? "over a longer old output" : "a new output");
            fs::remove("doc.p18");
            const std::vector<uint8_t> old(full.size() * 2, 0xAA);
            if (overold)
                support::writefile("doc.p18", old);
            EXPECT_EXIT(
                {
                    installsignals();
                    trigger::arm(c.sig, c.at, c.part);
                    sysio.write = writethenfire;
                    if (c.in == hook::scratchwrite)
                        sysio.pwrite = scratchthenfire;
                    if (c.in == hook::scratchopen)
                        sysio.open = openthenfire;
                    harness::run({"-q", "-l", "doc.dvi"});
                },
                testing::KilledBySignal(c.sig), "");
            // A page written whole just before the signal may stay or go.
            const int kept = wholepages("doc.p18", full);
            if (overold && c.in == hook::scratchopen) // before the output is opened
                EXPECT_TRUE(support::readfile("doc.p18") == old);
            else if (c.part == WHOLE)
                EXPECT_TRUE(kept == c.pageskept || kept == c.pageskept + 1) << kept;
            else
                EXPECT_EQ(kept, c.pageskept);
            EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
        }
}

// A signal ignored when the run starts (nohup, a background job) stays
// ignored: the run goes on to the end.
TEST(Signals, AnIgnoredSignalStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "fast");
    support::workdir dir;
    support::writefile("doc.dvi", pages(3, 2000000));
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            installsignals();
            trigger::arm(SIGHUP, 2, HALF);
            sysio.write = writethenfire;
            _exit(harness::run({"-q", "-l", "doc.dvi"}).code == 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    auto bytes = support::readfile("doc.p18");
    EXPECT_EQ(p18::decode(std::span<const uint8_t>(bytes)).size(), 3u);
    EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
}

// The program itself as a child: its pid for signals, its console in a file,
// and, when fsize > 0, a file-size limit of that many bytes.
pid_t spawn(const std::vector<std::string> &args, const char *console, rlim_t fsize = 0) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(DVIDOT_BINARY));
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(console, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(126);
        if (fsize > 0) {
            rlimit lim{fsize, fsize};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int waitfor(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

// The scratch files (92,736 bytes each) fit under the limit, the first page
// too; the second page does not.
TEST(Signals, AFileSizeLimitIsAWriteError) {
    support::workdir dir;
    testlib::dviwriter d;
    d.bop(1);
    d.down(65536 * 72);
    d.putrule(65536 * 2, 65536 * 72);
    d.eop();
    d.bop(2);
    d.down(65536 * 72 * 10);
    d.putrule(65536 * 72 * 9, 65536 * 72 * 7); // 7 in by 9 in of ink
    d.eop();
    support::writefile("doc.dvi", d.finish());
    ASSERT_EQ(harness::run({"-q", "-l", "-o1:1", "doc.dvi"}).code, 0);
    const auto one = support::readfile("doc.p18");
    ASSERT_LT(one.size(), 20000u);

    const int status = waitfor(spawn({"-q", "doc.dvi"}, "console.txt", 150000));
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(support::readtext("console.txt").find("prtbmap(): Output error -- File too large"),
              std::string::npos)
        << support::readtext("console.txt");
    EXPECT_TRUE(support::readfile("doc.p18") == one);
    EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
}

// A run interrupted while it waits for the lock on the scratch files has
// them open too, but they are the other run's: it leaves them alone. The
// first run (in-process) is held in its first output write meanwhile.
TEST(Signals, ARunWaitingForTheLockLeavesTheOtherRunsFiles) {
    support::workdir dir;
    support::writefile("a.dvi", pages(3, 2000000));
    support::writefile("b.dvi", pages(3, 3000000));
    ASSERT_EQ(harness::run({"-q", "a.dvi"}).code, 0);
    const auto alone = support::readfile("a.p18");

    bool waited = false;
    int bstatus = 0;
    std::vector<ino_t> held, after;
    auto inodes = [] {
        std::vector<ino_t> v;
        for (const char *n : scratchnames) {
            struct stat st;
            v.push_back(lstat(n, &st) == 0 ? st.st_ino : 0);
        }
        return v;
    };
    trigger::arm(0, 1, 0, [&] {
        held = inodes();
        const pid_t b = spawn({"-q", "b.dvi"}, "b.txt");
        // Bounded, so that a system without /proc/locks fails instead of hanging.
        for (int i = 0; i < 120000 && !waited; ++i) {
            waited = proc::lockwaiter(held[0]);
            if (!waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(b, SIGINT);
        bstatus = waitfor(b);
        after = inodes();
    });
    sysio.write = writethenfire;
    auto ra = harness::run({"-q", "a.dvi"});
    sysio = sysio_default;
    trigger::arm(0, 0);
    EXPECT_TRUE(waited) << "the second run did not wait for the lock";
    EXPECT_TRUE(WIFSIGNALED(bstatus) && WTERMSIG(bstatus) == SIGINT) << bstatus;
    EXPECT_EQ(after, held) << "the interrupted run took the first run's scratch files";
    EXPECT_EQ(ra.code, 0) << ra.console;
    EXPECT_TRUE(support::readfile("a.p18") == alone);
    EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
}

// One run over 200 files, interrupted by SIGINT at a random moment, four
// times: each run dies of it, leaves no scratch file, and each output it
// began holds whole pages.
TEST(Signals, InterruptedAtRandomMoments) {
    support::workdir dir;
    std::vector<std::string> args = {"-q"};
    for (int f = 0; f < 200; ++f) {
        const std::string name = "f" + std::to_string(f);
        // Pages of about 140 KB, so that the output's writes take part of the run.
        support::writefile(name + ".dvi", pages(2, 10000000 + 10000 * f, 4000000));
        args.push_back(name + ".dvi");
    }
    // The complete outputs, and how long a whole run takes.
    const auto t0 = std::chrono::steady_clock::now();
    const int done = waitfor(spawn(args, "console.txt"));
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(WIFEXITED(done) && WEXITSTATUS(done) == 0) << support::readtext("console.txt");
    std::vector<std::vector<uint8_t>> full;
    for (int f = 0; f < 200; ++f)
        full.push_back(support::readfile("f" + std::to_string(f) + ".p18"));

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    long bound = std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 8 / 10;
    int interrupted = 0;
    // A run that ends before its signal (a machine busier at the measure)
    // does not count; the next gets an earlier moment.
    for (int tries = 0; interrupted < 4 && tries < 12; ++tries) {
        for (int f = 0; f < 200; ++f)
            fs::remove("f" + std::to_string(f) + ".p18");
        const long after = std::uniform_int_distribution<long>(0, bound)(rng);
        SCOPED_TRACE("SIGINT after " + std::to_string(after) + " us");
        const pid_t pid = spawn(args, "console.txt");
        std::this_thread::sleep_for(std::chrono::microseconds(after));
        kill(pid, SIGINT);
        const int status = waitfor(pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            bound /= 2;
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        ++interrupted;
        EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
        for (int f = 0; f < 200; ++f) {
            const std::string out = "f" + std::to_string(f) + ".p18";
            if (fs::exists(out)) {
                EXPECT_GE(wholepages(out, full[static_cast<size_t>(f)]), 0) << out;
            }
        }
    }
    EXPECT_EQ(interrupted, 4);
}

} // namespace
