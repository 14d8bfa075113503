// Two runs started in the same directory share the scratch file names; the
// second waits for the first instead of painting over its pages, and says
// so, and it waits before it opens its output, which may be the first's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "platform/sysio.h"
#include "support/harness.h"
#include "support/proc.h"
#include "testlib/dviwriter.h"

namespace fs = std::filesystem;

namespace {

testlib::bytevector pages(int n, int32_t width) {
    testlib::dviwriter d;
    for (int i = 1; i <= n; ++i) {
        d.bop(i);
        // Rules in every quarter of the page, so that each page pages the
        // bitmap through all four scratch files.
        for (int k = 0; k < 8; ++k) {
            d.down(5000000); // 183 rows: from row 1653 down to row 372
            d.putrule(400000, width + 100000 * i);
        }
        d.eop();
    }
    return d.finish();
}

// Runs once, at the first read of a quarter from its scratch file: the run
// is then inside its first page with ink of its own on disk.
std::function<void()> atfirstread;

ssize_t heldread(int fd, void *buf, size_t n, off_t off) {
    if (atfirstread) {
        auto f = std::move(atfirstread);
        atfirstread = nullptr;
        f();
    }
    return sysio_default.pread(fd, buf, n, off);
}

// The first run (in-process) is held inside a page while the second (a
// process of its own) starts, until the second has either finished or waits
// for the lock on the first scratch file. Without the lock the second run
// always truncates, paints and removes the first run's scratch files while
// the first is held, and the first prints pages that are not its own.
TEST(Scratch, ASecondRunWaitsForTheFirst) {
    support::workdir dir;
    fs::create_directories("alone");
    support::writefile("a.dvi", pages(40, 2000000));
    support::writefile("b.dvi", pages(40, 9000000));
    support::writefile("alone/a.dvi", pages(40, 2000000));
    support::writefile("alone/b.dvi", pages(40, 9000000));
    ASSERT_EQ(proc::run({DVIDOT_BINARY, "-q", "a.dvi"}, "alone").code, 0);
    ASSERT_EQ(proc::run({DVIDOT_BINARY, "-q", "b.dvi"}, "alone").code, 0);

    proc::outcome rb;
    std::atomic<bool> bdone{false};
    std::thread tb;
    bool held = false, waited = false;
    atfirstread = [&] {
        held = true;
        struct stat st;
        ASSERT_EQ(stat(scratchnames[0], &st), 0);
        tb = std::thread([&] {
            rb = proc::run({DVIDOT_BINARY, "-q", "b.dvi"});
            bdone = true;
        });
        // Bounded, so that a system without /proc/locks fails instead of hanging.
        for (int i = 0; i < 120000 && !bdone; ++i) {
            if (proc::lockwaiter(st.st_ino)) {
                waited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    sysio.pread = heldread;
    auto ra = harness::run({"-q", "a.dvi"});
    sysio = sysio_default;
    atfirstread = nullptr;
    if (tb.joinable())
        tb.join();
    ASSERT_TRUE(held) << "the first run never read a quarter back\n" << ra.console;
    EXPECT_TRUE(waited) << "the second run did not wait for the lock";
    EXPECT_EQ(ra.code, 0) << ra.console;
    EXPECT_EQ(rb.code, 0) << rb.output;
    EXPECT_TRUE(support::readfile("a.p18") == support::readfile("alone/a.p18"))
        << "the first run printed pages that are not its own";
    EXPECT_TRUE(support::readfile("b.p18") == support::readfile("alone/b.p18"));
    for (const char *n : scratchnames)
        EXPECT_FALSE(fs::exists(n)) << n;
}

// The test holds the lock as a first run would, with that run's output
// NAME.p18 half written, and a second run on the same DVI file starts: it
// waits for the lock, says so after a moment, even with -q, and leaves
// NAME.p18 alone until it has the lock. A run that cut it first would leave
// the first run a file that begins with a hole of zeros where its pages
// were.
TEST(Scratch, ASecondRunWaitsBeforeItOpensItsOutput) {
    support::workdir dir;
    support::writefile("a.dvi", pages(3, 2000000));
    ASSERT_EQ(proc::run({DVIDOT_BINARY, "-q", "a.dvi"}).code, 0);
    const auto alone = support::readfile("a.p18");
    const std::vector<uint8_t> first(alone.begin(), alone.begin() + alone.size() / 2);
    support::writefile("a.p18", first);

    const int lock = ::open(scratchnames[0], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    struct stat st;
    ASSERT_EQ(fstat(lock, &st), 0);
    proc::child second({DVIDOT_BINARY, "-q", "a.dvi"});
    // Bounded, so that a system without /proc/locks fails instead of hanging.
    bool waited = false;
    for (int i = 0; i < 60000 && !waited; ++i) {
        waited = proc::lockwaiter(st.st_ino);
        if (!waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(waited) << "the second run did not wait for the lock";
    const std::string told = "[Waiting for another run of dvidot in this directory to finish]\r\n";
    for (int i = 0; i < 30000 && second.outputsofar() != told; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(second.outputsofar(), told) << "the waiting run did not say so";
    EXPECT_TRUE(support::readfile("a.p18") == first) << "the waiting run cut the output";
    close(lock);
    auto r = second.wait();
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "[Waiting for another run of dvidot in this directory to finish]\r\n");
    EXPECT_TRUE(support::readfile("a.p18") == alone);
}

} // namespace
