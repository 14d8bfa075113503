#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "platform/signals.h"
#include "platform/sysio.h"

const char *const scratchnames[4] = {"XXXXXXXX.TMA", "XXXXXXXX.TMB", "XXXXXXXX.TMC",
                                     "XXXXXXXX.TMD"};

namespace {
using row_t = uint32_t[ROWWORDS];
constexpr size_t QUARTERBYTES = sizeof(row_t) * QUARTERROWS;

// The resident window is two quarter buffers. Each knows which quarter it
// holds and whether it may differ from that quarter's scratch file, so a
// window change writes only the quarters painted since they were last
// written, and reads only the quarter it does not hold yet.
struct quarterbuf {
    row_t *rows = nullptr;
    int16_t quarter = -1;
    bool dirty = false;
    bool blank = false; // holds only zeros: clearing it again is nothing
};

std::unique_ptr<row_t[]> rowtable;
quarterbuf slot[2];
quarterbuf *half[2] = {&slot[0], &slot[1]}; // lower and upper half of the window
int16_t window = -1;
int16_t winfirst = 0;
int16_t winlimit = 0;
// No row below it has been handed out for painting since the page was wiped.
int16_t lowmark = PAGEHEIGHT;
// The scratch file of a quarter is known to hold only zeros: reading it is
// clearing the buffer, and clearing it again is nothing.
bool zerofile[4] = {false, false, false, false};
long swaps = 0;
pagestore_stats stats;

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
    sigdefer hold; // the handler knows the file before a signal can end the run
    int fd = sysio.open(scratchnames[q], O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        scratchfail("create", q);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        errno = EPERM;
        scratchfail("create", q);
    }
    // A second name of the file would be written through and, as the run
    // ends, left holding its scratch data.
    if (st.st_nlink != 1) {
        ::close(fd);
        fatalmsg(fmtmsg("swapbmap():  Cannot create scratch file [%s]: it has other hard links",
                        scratchnames[q]));
    }
    sigscratch(q, fd, scratchnames[q]);
    return fd;
}

// Takes the exclusive lock on fd. A run that has to wait says so once,
// after a moment, so that a pause of unknown length is not taken for a
// hang; even with -q, as it is the only sign of why nothing happens.
bool lockscratch(int fd, bool &told) {
    for (int tries = 0; !told; ++tries) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (tries == 50) {
            conline("[Waiting for another run of dvidot in this directory to finish]");
            told = true;
        } else {
            const timespec pause = {0, 20000000};
            nanosleep(&pause, nullptr);
        }
    }
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

void openscratch() {
    if (scratchfd[0] >= 0)
        return;
    bool told = false;
    for (;;) {
        int fd = openone(0);
        if (!lockscratch(fd, told)) {
            sigscratch(0, -1, nullptr);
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
        sigscratch(0, -1, nullptr);
        ::close(fd);
    }
    for (int q = 1; q < 4; ++q)
        scratchfd[q] = openone(q);
    // Whatever an earlier run left in them goes; the first wipe writes the
    // zeros.
    for (int q = 0; q < 4; ++q) {
        if (sysio.ftruncate(scratchfd[q], 0) != 0)
            scratchfail("write", q);
        zerofile[q] = false;
    }
}

void writequarter(int q, const row_t *rows) {
    const char *p = reinterpret_cast<const char *>(rows);
    size_t done = 0;
    while (done < QUARTERBYTES) {
        ssize_t n =
            sysio.pwrite(scratchfd[q], p + done, QUARTERBYTES - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            scratchfail("write", q);
        done += static_cast<size_t>(n);
    }
}

void readquarter(quarterbuf &b) {
    const int q = b.quarter;
    if (zerofile[q]) {
        if (!b.blank)
            std::memset(b.rows, 0, QUARTERBYTES);
        b.blank = true;
        return;
    }
    b.blank = false;
    char *p = reinterpret_cast<char *>(b.rows);
    size_t done = 0;
    while (done < QUARTERBYTES) {
        ssize_t n =
            sysio.pread(scratchfd[q], p + done, QUARTERBYTES - done, static_cast<off_t>(done));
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
    ++stats.reads;
}

// Gives the scratch file of quarter q its 92,736 zero bytes, unless it
// holds only zeros already: a file that no ink reached costs nothing. One
// write of a zero block is the cheapest way there; truncating the file and
// extending it again gives the same content but, on ext4, costs several
// times as much once the freed blocks are allocated again.
void clearquarter(int q) {
    if (zerofile[q])
        return;
    static const row_t zeros[QUARTERROWS] = {};
    writequarter(q, zeros);
    zerofile[q] = true;
    ++stats.clears;
}

// The window that holds r with r at least 252 rows from its edges wherever
// the page allows: steady walks up or down the page then change windows
// rarely.
int16_t windowfor(int16_t r) {
    int e = r / 252;
    return static_cast<int16_t>((e > 5 || (e > 1 && e % 2 == 0)) ? e / 2 - 1 : e / 2);
}

void setwindow(int16_t w) {
    window = w;
    winfirst = static_cast<int16_t>(QUARTERROWS * w);
    winlimit = static_cast<int16_t>(winfirst + RESIDENTROWS);
}

void wipepage();

// Every scratch file equals the page again after a window change: the
// quarters painted while resident are written, the others already are.
void swapbmap(int16_t r) {
    if (window < 0)
        wipepage(); // rows asked for before the first page are blank
    openscratch();
    for (quarterbuf &b : slot)
        if (b.dirty) {
            writequarter(b.quarter, b.rows);
            zerofile[b.quarter] = false;
            b.dirty = false;
            ++stats.writes;
        }
    const int16_t w = windowfor(r);
    // A quarter that the old and the new window share stays where it is.
    for (int k = 0; k < 2; ++k) {
        const int16_t q = static_cast<int16_t>(w + k);
        quarterbuf *b = slot[0].quarter == q ? &slot[0] : slot[1].quarter == q ? &slot[1] : nullptr;
        if (!b) {
            b = (slot[0].quarter == w || slot[0].quarter == w + 1) ? &slot[1] : &slot[0];
            b->quarter = q;
            readquarter(*b);
        }
        half[k] = b;
    }
    setwindow(w);
    ++swaps;
}

void wipepage() {
    openscratch();
    for (int q = 0; q < 4; ++q)
        clearquarter(q);
    for (int k = 0; k < 2; ++k) {
        if (!slot[k].blank)
            std::memset(slot[k].rows, 0, QUARTERBYTES);
        slot[k].blank = true;
        slot[k].quarter = static_cast<int16_t>(k);
        slot[k].dirty = false;
        half[k] = &slot[k];
    }
    setwindow(0);
    lowmark = PAGEHEIGHT;
}
} // namespace

void getbmap() {
    if (rowtable)
        return;
    rowtable.reset(new (std::nothrow) row_t[RESIDENTROWS]());
    if (!rowtable)
        fatalmsg("getbmap():  Cannot allocate space for page image bitmap");
    slot[0].rows = &rowtable[0];
    slot[1].rows = &rowtable[QUARTERROWS];
}

uint32_t *rowaddr(int16_t r, int16_t off) {
    if (r < winfirst || r >= winlimit)
        swapbmap(r);
    if (r < lowmark)
        lowmark = r;
    const int i = r - winfirst;
    quarterbuf &b = *half[i >= QUARTERROWS];
    b.dirty = true;
    b.blank = false;
    return b.rows[i >= QUARTERROWS ? i - QUARTERROWS : i] + off / 4;
}

uint32_t *quarterrows(int16_t first, int16_t last) {
    uint32_t *row = rowaddr(first);
    if (last < lowmark)
        lowmark = last;
    return row;
}

const uint32_t *rowpeek(int16_t r) {
    if (r < winfirst || r >= winlimit)
        swapbmap(r);
    const int i = r - winfirst;
    return half[i >= QUARTERROWS]->rows[i >= QUARTERROWS ? i - QUARTERROWS : i];
}

int16_t inkfloor() { return lowmark; }

const int *quarterorder() {
    // Window 0 holds quarters 0 and 1, window 1 quarters 1 and 2, window 2
    // quarters 2 and 3; before the first wipe nothing is resident.
    static const int order[3][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {3, 2, 1, 0}};
    return order[window < 0 ? 0 : window];
}

void wipebmap() { wipepage(); }

void openpagestore() { openscratch(); }

void closepagestore() {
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
        sigscratch(q, -1, nullptr);
        if (scratchfd[q] >= 0)
            ::close(scratchfd[q]);
        scratchfd[q] = -1;
    }
    window = -1;
    winfirst = winlimit = 0;
    for (quarterbuf &b : slot) {
        b.quarter = -1;
        b.dirty = false;
        b.blank = false;
    }
}

int16_t currentwindow() { return window; }
long swapcount() { return swaps; }
pagestore_stats pagestats() { return stats; }
