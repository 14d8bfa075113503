// The output and the log where other users may have been first: a link
// planted at NAME.p18 or NAME.err by someone else is refused and its target
// left alone, while a user's own link (to a printer, say) still works; and
// closed standard descriptors do not catch a file of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "platform/safefiles.h"
#include "platform/sysio.h"
#include "support/fonttest.h"
#include "support/proc.h"
#include "support/users.h"

using namespace fonttest;
namespace fs = std::filesystem;

namespace {

using support::NOBODY, support::OTHER, support::plant;

// A page with a rule and, when asked, a \special, which is warned about:
// the warning creates the log.
testlib::bytevector story(bool special = false) {
    testlib::dviwriter d;
    d.bop(1);
    d.down(65536 * 72 * 3);
    d.putrule(65536 * 20, 65536 * 100);
    if (special)
        d.special("color push");
    d.eop();
    return d.finish();
}

const std::string STICKY =
    "it is a symbolic link of another user in a sticky world-writable directory";

TEST(SharedFiles, TheRuleOnFollowingALink) {
    struct {
        uid_t euid, linkowner, dirowner;
        mode_t dirmode;
        bool follow;
    } cases[] = {
        {1000, 1000, 0, 01777, true},    // the user's own link in /tmp
        {1000, 1001, 0, 01777, false},   // another user's link in /tmp
        {1000, 0, 0, 01777, true},       // the directory owner's
        {1000, 1001, 1001, 01777, true}, // the directory owner's, not root
        {1000, 1001, 0, 01775, true},    // sticky, but not writable by all
        {1000, 1001, 0, 0777, true},     // writable by all, but not sticky
        {0, 1001, 1001, 0755, false},    // root in a user's own directory
        {0, 0, 1001, 0755, true},        // root's own link there
        {0, 1001, 0, 01777, false},      // root in /tmp
    };
    for (auto &c : cases) {
        struct stat link = {}, dir = {};
        link.st_uid = c.linkowner;
        link.st_mode = S_IFLNK | 0777;
        dir.st_uid = c.dirowner;
        dir.st_mode = S_IFDIR | c.dirmode;
        EXPECT_EQ(mayfollow(c.euid, link, dir), c.follow)
            << "euid " << c.euid << ", link of " << c.linkowner << ", directory of " << c.dirowner
            << " mode " << std::oct << c.dirmode;
    }
}

// The run is root's, in-process; the links are planted by nobody.
TEST(SharedFiles, PlantedLinksAreRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link of another user takes root";
    struct {
        const char *what;
        const char *name; // the name the link is planted at
        bool special;     // a warning, so that the log is created
        bool dangling;    // the link names a file that does not exist
        bool userdir;     // the DVI file lies in nobody's own directory
        std::string fatal;
    } cases[] = {
        {"output", "story.p18", false, false, false,
         "dviinit(): dvidot: refusing to write [story.p18]: " + STICKY},
        {"dangling output", "story.p18", false, true, false,
         "dviinit(): dvidot: refusing to write [story.p18]: " + STICKY},
        {"log", "story.err", true, false, false, "Cannot open log file [story.err]: " + STICKY},
        {"dangling log", "story.err", true, true, false,
         "Cannot open log file [story.err]: " + STICKY},
        {"output in a user's directory", "home/story.p18", false, false, true,
         "dviinit(): dvidot: refusing to write [home/story.p18]: it is a symbolic link of "
         "another user, and root follows only its own"},
    };
    for (auto &c : cases) {
        support::tempdir victims;
        const fs::path victim = victims / "precious";
        if (!c.dangling)
            support::writetext(victim, "precious\n");
        support::workdir dir;
        ASSERT_EQ(chmod(".", 01777), 0);
        std::string dvi = "story.dvi";
        if (c.userdir) {
            fs::create_directory("home");
            ASSERT_EQ(chown("home", NOBODY, NOBODY), 0);
            dvi = "home/story.dvi";
        }
        support::writefile(dvi, story(c.special));
        ASSERT_TRUE(plant(NOBODY, victim, c.name)) << c.what;
        auto r = harness::run({"-q", dvi});
        EXPECT_TRUE(hasfatal(r, c.fatal)) << c.what << "\n" << r.console;
        if (c.dangling)
            EXPECT_FALSE(fs::exists(victim)) << c.what;
        else
            EXPECT_EQ(support::readtext(victim), "precious\n") << c.what;
        EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{}) << c.what;
    }
}

// A link planted after the name was looked at, just before the open: the
// open does not follow it, and the name is looked at again.
fs::path raceto;

int plantthenopen(const char *path, int flags, mode_t mode) {
    if (!raceto.empty() && std::string(path) == "story.p18") {
        EXPECT_TRUE(plant(NOBODY, raceto, path));
        raceto.clear();
    }
    return sysio_default.open(path, flags, mode);
}

TEST(SharedFiles, ALinkPlantedJustBeforeTheOpenIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link of another user takes root";
    support::tempdir victims;
    support::workdir dir;
    ASSERT_EQ(chmod(".", 01777), 0);
    support::writefile("story.dvi", story());
    support::writetext(victims / "precious", "precious\n");
    raceto = victims / "precious";
    sysio.open = plantthenopen;
    auto r = harness::run({"-q", "story.dvi"});
    sysio = sysio_default;
    EXPECT_TRUE(raceto.empty()) << "the output was never opened";
    EXPECT_TRUE(hasfatal(r, "dviinit(): dvidot: refusing to write [story.p18]: " + STICKY))
        << r.console;
    EXPECT_EQ(support::readtext(victims / "precious"), "precious\n");
}

// What was opened is checked before it is cut: a second name of the file
// would lose its contents too.
TEST(SharedFiles, AnOutputWithOtherHardLinksIsRefused) {
    support::workdir dir;
    support::writefile("story.dvi", story());
    support::writetext("precious", "precious\n");
    fs::create_hard_link("precious", "story.p18");
    auto r = harness::run({"-q", "story.dvi"});
    EXPECT_TRUE(hasfatal(r, "dviinit(): dvidot: refusing to write [story.p18]: it has other hard "
                            "links, whose file would be overwritten too"))
        << r.console;
    EXPECT_EQ(support::readtext("precious"), "precious\n");
}

// A link of the user's own is followed, in a shared directory too: to a
// printer (here the character device /dev/null) or to a file elsewhere.
TEST(SharedFiles, TheUsersOwnLinksAreFollowed) {
    support::tempdir elsewhere;
    support::workdir dir;
    ASSERT_EQ(chmod(".", 01777), 0);
    support::writefile("story.dvi", story());
    ASSERT_EQ(harness::run({"-q", "story.dvi"}).code, 0);
    const auto bytes = support::readfile("story.p18");
    ASSERT_GT(bytes.size(), 0u);
    for (const fs::path &target : {fs::path("/dev/null"), elsewhere / "printed.p18"}) {
        fs::remove("story.p18");
        fs::create_symlink(target, "story.p18");
        auto r = harness::run({"story.dvi"});
        EXPECT_EQ(r.code, 0) << target << "\n" << r.console;
        EXPECT_TRUE(has(r.console, " [OK]")) << target;
        EXPECT_TRUE(fs::is_symlink("story.p18"));
    }
    EXPECT_TRUE(support::readfile(elsewhere / "printed.p18") == bytes);
}

// The program as another user runs it, in a sticky directory of root's:
// a third user's link is refused, the directory owner's is followed (as the
// kernel's rule does).
TEST(SharedFiles, AnotherUsersRunIsProtectedToo) {
    if (geteuid() != 0)
        GTEST_SKIP() << "running as another user takes root";
    support::workdir dir;
    ASSERT_EQ(chmod(".", 01777), 0);
    fs::create_directory("own");
    ASSERT_EQ(chown("own", NOBODY, NOBODY), 0);
    support::writetext("own/precious", "precious\n");
    ASSERT_EQ(chown("own/precious", NOBODY, NOBODY), 0);
    support::writefile("story.dvi", story());
    ASSERT_TRUE(plant(OTHER, fs::absolute("own/precious"), "story.p18"));
    // A copy of the program that nobody can reach: the build directory may
    // lie where only root may look (under /root, say).
    fs::copy_file(DVIDOT_BINARY, "dvidot");
    const std::string program = fs::absolute("dvidot").string();
    proc::launch asnobody;
    asnobody.user = NOBODY;
    auto r = proc::run({program, "-q", "story.dvi"}, ".", {}, proc::streams::together, asnobody);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(has(r.output, "refusing to write [story.p18]: " + STICKY)) << r.output;
    EXPECT_EQ(support::readtext("own/precious"), "precious\n");

    fs::create_directory("shared");
    ASSERT_EQ(chown("shared", OTHER, OTHER), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    fs::copy_file("story.dvi", "shared/story.dvi");
    ASSERT_TRUE(plant(OTHER, fs::absolute("own/printed"), "shared/story.p18"));
    r = proc::run({program, "-q", "shared/story.dvi"}, ".", {}, proc::streams::together, asnobody);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_GT(fs::file_size("own/printed"), 0u);
}

std::string fdtarget(pid_t pid, int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec)
        .string();
}

// The run is held at the scratch lock, which the test takes first, so that
// its descriptors can be looked at: each of 0-2 that it started without is
// /dev/null, not the DVI file or a scratch file. Then it prints what a
// normal run prints.
TEST(StandardDescriptors, ClosedOnesAreNotTakenByTheRunsFiles) {
    support::workdir dir;
    support::writefile("story.dvi", story(true));
    ASSERT_EQ(proc::run({DVIDOT_BINARY, "story.dvi"}).code, 0);
    const auto normal = support::readfile("story.p18");
    struct {
        std::vector<int> closed;
        std::vector<std::string> args;
    } cases[] = {
        {{0, 2}, {"story.dvi"}},
        {{0, 2}, {"-q", "story.dvi"}},
        {{0, 1, 2}, {"story.dvi"}},
        {{2}, {"story.dvi"}},
    };
    for (auto &c : cases) {
        fs::remove("story.p18");
        fs::remove("story.err");
        const int lock = ::open(scratchnames[0], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        std::vector<std::string> argv = {DVIDOT_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        proc::launch with;
        with.closed = c.closed;
        proc::child run(argv, ".", {}, proc::streams::together, with);
        ASSERT_GT(run.pid(), 0);
        // Bounded, so that a system without /proc fails instead of hanging.
        bool waiting = false;
        for (int i = 0; i < 60000 && !waiting; ++i) {
            for (int fd = 0; fd < 16 && !waiting; ++fd)
                waiting = fs::path(fdtarget(run.pid(), fd)).filename() == scratchnames[0];
            if (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(waiting) << "the run never opened " << scratchnames[0];
        for (int fd : c.closed)
            EXPECT_EQ(fdtarget(run.pid(), fd), "/dev/null") << "descriptor " << fd;
        close(lock);
        auto r = run.wait();
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_TRUE(support::readfile("story.p18") == normal) << "closed " << c.closed.size();
    }
}

} // namespace
