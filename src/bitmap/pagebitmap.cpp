#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "driver/diag.h"

const char *const scratchnames[4] = {"XXXXXXXX.TMA", "XXXXXXXX.TMB", "XXXXXXXX.TMC",
                                     "XXXXXXXX.TMD"};

namespace {
using row_t = uint32_t[ROWWORDS];
std::unique_ptr<row_t[]> rowtable;
int16_t window = -1;
int16_t winfirst = 0;
int16_t winlimit = 0;
long swaps = 0;

constexpr size_t QUARTERBYTES = sizeof(row_t) * QUARTERROWS;

// The scratch files stay open for the whole run. They are created without
// following a planted symbolic link and readable only by their owner, and
// an exclusive lock on the first one keeps a second run in the same
// directory waiting rather than overwriting this run's pages.
int scratchfd[4] = {-1, -1, -1, -1};

[[noreturn]] void scratchfail(const char *what, int q) {
    fatalmsg(fmtmsg("swapbmap():  Cannot %s scratch file [%s]: %s", what, scratchnames[q],
                    std::strerror(errno)));
}

int openone(int q) {
    int fd = ::open(scratchnames[q], O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        scratchfail("create", q);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        errno = EPERM;
        scratchfail("create", q);
    }
    return fd;
}

void openscratch() {
    if (scratchfd[0] >= 0)
        return;
    for (;;) {
        int fd = openone(0);
        if (flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            scratchfail("lock", 0);
        }
        // The run that held the lock may have deleted the file meanwhile;
        // the lock then guards nothing and is taken again on a new file.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && lstat(scratchnames[0], &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            scratchfd[0] = fd;
            break;
        }
        ::close(fd);
    }
    for (int q = 1; q < 4; ++q)
        scratchfd[q] = openone(q);
}

void writequarter(int q, const row_t *rows) {
    const char *p = reinterpret_cast<const char *>(rows);
    size_t done = 0;
    while (done < QUARTERBYTES) {
        ssize_t n = pwrite(scratchfd[q], p + done, QUARTERBYTES - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            scratchfail("write", q);
        done += static_cast<size_t>(n);
    }
}

void readquarter(int q, row_t *rows) {
    char *p = reinterpret_cast<char *>(rows);
    size_t done = 0;
    while (done < QUARTERBYTES) {
        ssize_t n = pread(scratchfd[q], p + done, QUARTERBYTES - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            scratchfail("read", q);
        if (n == 0) {
            errno = EIO;
            scratchfail("read", q);
        }
        done += static_cast<size_t>(n);
    }
}

void swapbmap(int16_t r) {
    openscratch();
    writequarter(window, &rowtable[0]);
    writequarter(window + 1, &rowtable[QUARTERROWS]);
    // Place the window so that r lies at least 252 rows from its edges
    // wherever the page allows: steady walks up or down the page then
    // change windows rarely.
    int e = r / 252;
    int w = (e > 5 || (e > 1 && e % 2 == 0)) ? e / 2 - 1 : e / 2;
    window = static_cast<int16_t>(w);
    winfirst = static_cast<int16_t>(QUARTERROWS * w);
    winlimit = static_cast<int16_t>(winfirst + RESIDENTROWS);
    readquarter(window, &rowtable[0]);
    readquarter(window + 1, &rowtable[QUARTERROWS]);
    ++swaps;
}
} // namespace

void getbmap() {
    if (rowtable)
        return;
    rowtable.reset(new (std::nothrow) row_t[RESIDENTROWS]());
    if (!rowtable)
        fatalmsg("getbmap():  Cannot allocate space for page image bitmap");
}

uint32_t *rowaddr(int16_t r, int16_t off) {
    if (r < winfirst || r >= winlimit)
        swapbmap(r);
    return rowtable[r - winfirst] + off / 4;
}

void wipebmap() {
    winfirst = 0;
    winlimit = RESIDENTROWS;
    std::memset(rowtable.get(), 0, sizeof(row_t) * RESIDENTROWS);
    window = 2;
    swapbmap(1512);
    window = 0;
    swapbmap(0);
}

void removescratch() {
    for (int q = 0; q < 4; ++q) {
        if (scratchfd[q] < 0)
            continue;
        // Delete the name only while it still refers to this run's file.
        struct stat held, named;
        if (fstat(scratchfd[q], &held) == 0 && lstat(scratchnames[q], &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            unlink(scratchnames[q]);
    }
    // The lock goes with the descriptors, after the names are gone.
    for (int q = 3; q >= 0; --q) {
        if (scratchfd[q] >= 0)
            ::close(scratchfd[q]);
        scratchfd[q] = -1;
    }
    window = -1;
    winfirst = winlimit = 0;
}

int16_t currentwindow() { return window; }
long swapcount() { return swaps; }
