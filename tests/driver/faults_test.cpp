// Faults of the system under a run: the output disk filling up, scratch
// files that cannot be created, written or read, a font file removed during
// the run, a log file that cannot be created. Each run ends with its
// message and exit code, leaves no scratch file, and keeps every page
// printed before the fault whole in the output file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "platform/sysio.h"
#include "support/fonttest.h"
#include "testlib/pkwriter.h"

using namespace fonttest;
namespace fs = std::filesystem;

namespace {

// Replaces system calls for one scope. The hooks are plain functions, so
// what they decide comes from these variables.
struct faults {
    faults() { sysio = sysio_default; }
    ~faults() {
        sysio = sysio_default;
        writes = 0;
        failwrite = 0;
        failerrno = 0;
        afterpage1 = nullptr;
        page1done = false;
    }
    static inline int writes = 0;
    static inline int failwrite = 0; // output write number that fails (1 = first), 0: none
    static inline int failerrno = 0;
    static inline bool page1done = false;
    static inline std::function<ssize_t(int, void *, size_t, off_t)> afterpage1;
};

// The first page's output is a single write: its page fits the buffer.
ssize_t outwrite(int fd, const void *buf, size_t n) {
    ++faults::writes;
    if (faults::writes == faults::failwrite) {
        // A disk that fills up takes part of the write first.
        ssize_t k = sysio_default.write(fd, buf, n / 2);
        if (k > 0)
            return k;
    }
    if (faults::failwrite && faults::writes > faults::failwrite) {
        if (faults::failerrno == 0)
            return 0; // a write that takes nothing, and says nothing
        errno = faults::failerrno;
        return -1;
    }
    ssize_t k = sysio_default.write(fd, buf, n);
    faults::page1done = true;
    return k;
}

ssize_t scratchread(int fd, void *buf, size_t n, off_t off) {
    if (faults::page1done && faults::afterpage1)
        return faults::afterpage1(fd, buf, n, off);
    return sysio_default.pread(fd, buf, n, off);
}

ssize_t fullscratch(int fd, const void *buf, size_t n, off_t off) {
    if (faults::page1done) {
        errno = ENOSPC;
        return -1;
    }
    return sysio_default.pwrite(fd, buf, n, off);
}

// Three pages, each with ink in every quarter of the page, so that every
// page moves the whole page store through its files.
testlib::bytevector threepages() {
    testlib::dviwriter d;
    for (int p = 1; p <= 3; ++p) {
        d.bop(p);
        for (int i = 0; i < 4; ++i) {
            d.down(2 * 65536 * 72);               // 2 in down the page
            d.putrule(65536 * 2, 65536 * 10 * p); // 2 pt high, 10p pt wide
        }
        d.eop();
    }
    return d.finish();
}

// The output of page 1 alone, as a complete run prints it.
std::vector<uint8_t> pageone() {
    support::writefile("one.dvi", threepages());
    auto r = harness::run({"-q", "-l", "-o1:1", "one.dvi"});
    EXPECT_EQ(r.code, 0) << r.console;
    auto bytes = support::readfile("one.p18");
    EXPECT_EQ(p18::decode(std::span<const uint8_t>(bytes.data(), bytes.size())).size(), 1u);
    return bytes;
}

// An old output longer than anything the run writes: a reprint writes over
// it in place, and none of it may survive past the new end.
const std::vector<uint8_t> longold(1 << 20, 0xAA);

TEST(Faults, OutputFailsOnThePageAfterTheFirst) {
    struct {
        int err;
        const char *message;
        bool overold;
    } cases[] = {
        {ENOSPC, "prtbmap(): Output error -- disk storage probably full", false},
        {EIO, "prtbmap(): Output error -- Input/output error", false},
        {ENOSPC, "prtbmap(): Output error -- disk storage probably full", true},
        {0, "prtbmap(): Output error -- Input/output error", true}, // a short write
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.overold ? "over a longer old output" : "a new output");
        support::workdir dir;
        const auto one = pageone();
        support::writefile("doc.dvi", threepages());
        if (c.overold)
            support::writefile("doc.p18", longold);
        faults f;
        faults::failwrite = 2;
        faults::failerrno = c.err;
        sysio.write = outwrite;
        auto r = harness::run({"-q", "-l", "doc.dvi"});
        EXPECT_TRUE(hasfatal(r, c.message)) << r.console;
        // Page 2 went out only in part, and is cut away again.
        EXPECT_TRUE(support::readfile("doc.p18") == one) << c.message;
        EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
    }
}

TEST(Faults, ScratchFilesThatCannotBeCreated) {
    for (int q : {0, 2}) {
        support::workdir dir;
        support::writefile("doc.dvi", threepages());
        fs::create_directory(scratchnames[q]); // a name taken by something else
        auto r = harness::run({"-q", "-l", "doc.dvi"});
        EXPECT_TRUE(hasfatal(r, std::string("swapbmap():  Cannot create scratch file [") +
                                    scratchnames[q] + "]: Is a directory"))
            << r.console;
        EXPECT_EQ(support::readfile("doc.p18").size(), 0u);
        // The directory is not this run's to delete; the files it made are.
        EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{scratchnames[q]});
        EXPECT_TRUE(fs::is_directory(scratchnames[q]));
    }
}

TEST(Faults, ScratchFilesThatFailAfterTheFirstPage) {
    struct {
        const char *what;
        std::function<void()> arm;
        std::string message; // after "Cannot ", without the file name
    } cases[] = {
        {"read error",
         [] {
             sysio.pread = scratchread;
             faults::afterpage1 = [](int, void *, size_t, off_t) -> ssize_t {
                 errno = EIO;
                 return -1;
             };
         },
         "read scratch file [XXXXXXXX.TM?]: Input/output error"},
        {"file cut short by another program",
         [] {
             sysio.pread = scratchread;
             faults::afterpage1 = [](int fd, void *buf, size_t n, off_t off) -> ssize_t {
                 EXPECT_EQ(ftruncate(fd, 1000), 0);
                 return sysio_default.pread(fd, buf, n, off);
             };
         },
         "read scratch file [XXXXXXXX.TM?]: Input/output error"},
        {"scratch disk full", [] { sysio.pwrite = fullscratch; },
         "write scratch file [XXXXXXXX.TM?]: No space left on device"},
    };
    for (auto &c : cases) {
        support::workdir dir;
        const auto one = pageone();
        support::writefile("doc.dvi", threepages());
        faults f;
        sysio.write = outwrite; // only marks the end of page 1
        c.arm();
        auto r = harness::run({"-q", "-l", "doc.dvi"});
        const std::string head = "dvidot: FATAL--swapbmap():  Cannot ";
        const size_t at = r.console.find(head);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << r.console;
        std::string shown = r.console.substr(at + head.size(), c.message.size());
        ASSERT_GT(shown.size(), 0u);
        const size_t letter = c.message.find('?');
        shown[letter] = '?'; // whichever quarter met the fault first
        EXPECT_EQ(shown, c.message) << c.what;
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_TRUE(support::readfile("doc.p18") == one) << c.what;
        EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{}) << c.what;
    }
}

// Two pages that set 'A' in fonts f1 to f6, font 1 last on each: its file
// was closed to make room for font 6's and is opened again.
testlib::bytevector reopeningdvi() {
    testlib::dviwriter d;
    for (int k = 1; k <= 6; ++k) {
        testlib::dvifont f;
        f.k = static_cast<uint32_t>(k);
        f.name = "f" + std::to_string(k);
        d.fntdef(f);
    }
    for (int p = 1; p <= 2; ++p) {
        d.bop(p);
        for (int k : {2, 3, 4, 5, 6, 1}) {
            d.fnt(static_cast<uint32_t>(k));
            d.setchar('A');
        }
        d.eop();
    }
    return d.finish();
}

// A font file removed after its font was defined is missed when its file,
// closed to make room for a sixth, is opened again: the search reports it
// as for a font found nowhere, its characters paint nothing from then on,
// and the run goes on to print every page.
const char *removeonopen = nullptr;

int openthenremove(const char *path, int flags, mode_t mode) {
    int fd = sysio_default.open(path, flags, mode);
    if (fd >= 0 && removeonopen && std::string(path) == removeonopen) {
        unlink(path);
        removeonopen = nullptr;
    }
    return fd;
}

TEST(Faults, FontFileRemovedBeforeItIsReopened) {
    support::workdir dir;
    const std::vector<std::string> art = {"#####", "#...#", "#####"};
    for (int k = 1; k <= 6; ++k) {
        testlib::pkwriter w;
        w.character(testlib::pkchar('A', art, 0, 2, tfm_px(9), 9));
        support::writefile("fonts/174/f" + std::to_string(k) + ".pk", w.finish());
    }
    faults f;
    removeonopen = "fonts/174/f1.pk";
    sysio.open = openthenremove;
    auto p = print(reopeningdvi());
    ASSERT_EQ(p.r.code, 0) << p.r.console;
    EXPECT_FALSE(fs::exists("fonts/174/f1.pk"));
    EXPECT_TRUE(has(p.r.console, "Font file [f1 [mag 868]] could not be opened; ")) << p.r.console;
    ASSERT_EQ(p.pages.size(), 2u);
    for (auto &page : p.pages)
        EXPECT_EQ(page.bitmap.inkcount(), 5 * inkof(art)); // font 1's character is blank
    EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
}

// A font's file closed to make room is changed before it is reopened: a
// file for the exact size appears (a font maker at work in the same
// directory), or the file read is replaced under its name. Its characters
// are read from the file whose directory was read, or the run ends; never
// at one file's offsets in the other.
std::function<void()> onopen;
std::string onopenpath;

int openthenact(const char *path, int flags, mode_t mode) {
    if (onopen && path == onopenpath) {
        auto act = std::move(onopen);
        onopen = nullptr;
        act();
    }
    return sysio_default.open(path, flags, mode);
}

TEST(Faults, FontFileChangedBeforeItIsReopened) {
    const std::vector<std::string> art = {"#####", "#...#", "#####"};
    const std::vector<std::string> other = {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#."};
    auto pk = [](const std::vector<std::string> &a, const std::string &comment) {
        testlib::pkpre pre;
        pre.comment = comment; // moves every character's offset
        testlib::pkwriter w(pre);
        w.character(testlib::pkchar('A', a, 0, 2, tfm_px(9), 9));
        return w.finish();
    };
    struct {
        const char *what;
        const char *read;    // where font 1's file is found at first
        const char *changed; // the file that appears or is replaced
        bool fatal;
    } cases[] = {
        {"a file for the exact size appears", "fonts/173/f1.pk", "fonts/174/f1.pk", false},
        {"the file read is replaced", "fonts/174/f1.pk", "fonts/174/f1.pk", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::workdir dir;
        support::writefile(c.read, pk(art, "testlib"));
        for (int k = 2; k <= 6; ++k)
            support::writefile("fonts/174/f" + std::to_string(k) + ".pk", pk(art, "testlib"));
        faults f;
        onopenpath = "fonts/174/f6.pk";
        onopen = [&] {
            // Made beside and renamed into place, as font makers do.
            support::writefile("new.pk", pk(other, "a much longer comment than before"));
            fs::rename("new.pk", c.changed);
        };
        sysio.open = openthenact;
        auto p = print(reopeningdvi());
        EXPECT_EQ(onopen, nullptr) << "font 6's file was never opened";
        EXPECT_FALSE(has(p.r.console, "Bad PK font file")) << p.r.console;
        if (c.fatal) {
            EXPECT_TRUE(hasfatal(p.r, "openfont():  Font file [fonts/174/f1.pk] was replaced "
                                      "while the run used it"))
                << p.r.console;
            EXPECT_TRUE(p.pages.empty());
        } else {
            ASSERT_EQ(p.r.code, 0) << p.r.console;
            ASSERT_EQ(p.pages.size(), 2u);
            for (auto &page : p.pages)
                EXPECT_EQ(page.bitmap.inkcount(), 6 * inkof(art));
        }
        EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
    }
}

// The log is created at the first warning, here a \special on page 2; when
// it cannot be, the warning turns fatal and page 1 stays printed.
TEST(Faults, LogFileThatCannotBeCreated) {
    support::workdir dir;
    testlib::dviwriter d;
    for (int p = 1; p <= 3; ++p) {
        d.bop(p);
        d.down(65536 * 72 * 3);
        d.putrule(65536 * 2, 65536 * 20);
        if (p == 2)
            d.special("color push");
        d.eop();
    }
    support::writefile("doc.dvi", d.finish());
    fs::create_directory("doc.err");
    auto r = harness::run({"-q", "doc.dvi"});
    EXPECT_TRUE(hasfatal(r, "Cannot open log file [doc.err]")) << r.console;
    auto bytes = support::readfile("doc.p18");
    EXPECT_EQ(p18::decode(std::span<const uint8_t>(bytes.data(), bytes.size())).size(), 1u);
    EXPECT_EQ(harness::scratchleft(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_directory("doc.err"));
}

} // namespace
