#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "platform/safefiles.h"
#include "platform/signals.h"
#include "platform/sysio.h"

const char *const scratchnames[4] = {"XXXXXXXX.TMA", "XXXXXXXX.TMB", "XXXXXXXX.TMC",
                                     "XXXXXXXX.TMD"};

namespace {
using row_t = uint32_t[ROWWORDS];
constexpr int QUARTERBANDS = QUARTERROWS / BANDROWS;
constexpr size_t BANDBYTES = sizeof(row_t) * BANDROWS;
// Bit b stands for band b of a quarter: its rows 24b .. 24b + 23.
using bandmask = uint32_t;

// The page store keeps only what a later read needs. Every band of the page
// that rowaddr has not handed out since the wipe is blank, and known to be:
// clearing the page is forgetting its inked bands, with no file written
// and no memory cleared. Every inked band of a quarter outside the resident
// window is in that quarter's scratch file, at its place; what a file holds
// elsewhere is never read. So a window change writes the inked bands of a
// quarter painted since they were last written, reads the inked bands of
// the quarter it brings in, and a quarter without ink costs nothing.
//
// The resident window is two quarter buffers. Each knows which quarter it
// holds and whether it may differ from that quarter's file. A buffer holds
// the page in the quarter's inked bands only; any other band is cleared
// when rowaddr first hands out a row of it, so clearing costs only the
// bands that are painted.
struct quarterbuf {
    row_t *rows = nullptr;
    int16_t quarter = -1;
    bool dirty = false;
};

// Allocated zero-filled by calloc, which takes fresh pages from the system
// without clearing them again: a page of rows that is never painted is
// never touched.
struct freerows {
    void operator()(row_t *p) const { std::free(p); }
};
std::unique_ptr<row_t[], freerows> rowtable;
quarterbuf slot[2];
quarterbuf *half[2] = {&slot[0], &slot[1]}; // lower and upper half of the window
int16_t window = -1;
int16_t winfirst = 0;
int16_t winlimit = 0;
// The bands of each quarter that rowaddr handed out since the wipe.
bandmask inked[4] = {0, 0, 0, 0};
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

// Takes the exclusive lock on fd, waiting in the kernel, so that the run
// starts the moment the other one lets go. A run that has to wait says so
// once, after a second, so that a pause of unknown length is not taken for
// a hang; even with -q, as it is the only sign of why nothing happens. A
// helper thread that sleeps out the second says it while the run blocks.
bool lockscratch(int fd, bool &told) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return false;
    std::mutex m;
    std::condition_variable cv;
    bool locked = false;
    const char *const waiting = "[Waiting for another run of dvidot in this directory to finish]";
    std::thread teller;
    try {
        if (!told)
            teller = std::thread([&] {
                std::unique_lock<std::mutex> hold(m);
                if (!cv.wait_for(hold, std::chrono::seconds(1), [&] { return locked; })) {
                    conline(waiting);
                    told = true;
                }
            });
    } catch (const std::system_error &) {
        // No thread to be had: the wait is announced at once instead.
        conline(waiting);
        told = true;
    }
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    const int err = errno;
    if (teller.joinable()) {
        {
            std::lock_guard<std::mutex> hold(m);
            locked = true;
        }
        cv.notify_one();
        teller.join();
    }
    errno = err;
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
        if (namesfile(scratchnames[0], fd)) {
            scratchfd[0] = fd;
            break;
        }
        sigscratch(0, -1, nullptr);
        ::close(fd);
    }
    for (int q = 1; q < 4; ++q)
        scratchfd[q] = openone(q);
    // Whatever an earlier run left in them goes. An empty file is left as
    // it is: ext4 flushes a file truncated to nothing to the disk when it is
    // closed, a write the deleted scratch files never need.
    for (int q = 0; q < 4; ++q) {
        struct stat st;
        if (fstat(scratchfd[q], &st) == 0 && st.st_size == 0)
            continue;
        if (sysio.ftruncate(scratchfd[q], 0) != 0)
            scratchfail("write", q);
    }
}

// The bands from the lowest to the highest of m (m is not 0): the part of a
// quarter that one transfer moves. The blank bands between them go along;
// what they hold is never read.
struct bandspan {
    off_t offset;
    size_t bytes;
};
bandspan spanof(bandmask m) {
    const int lo = std::countr_zero(m);
    const int hi = 31 - std::countl_zero(m);
    return {static_cast<off_t>(lo * BANDBYTES), static_cast<size_t>(hi - lo + 1) * BANDBYTES};
}

// Writes the inked bands of the quarter that b holds to its file.
void pageout(quarterbuf &b) {
    if (!b.dirty)
        return;
    const int q = b.quarter;
    const bandspan s = spanof(inked[q]);
    const char *p = reinterpret_cast<const char *>(b.rows) + s.offset;
    size_t done = 0;
    while (done < s.bytes) {
        ssize_t n = sysio.pwrite(scratchfd[q], p + done, s.bytes - done,
                                 s.offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            scratchfail("write", q);
        done += static_cast<size_t>(n);
    }
    b.dirty = false;
    ++stats.writes;
    stats.bytes += static_cast<long>(s.bytes);
}

// Sets the bands of m in b to zero.
void zerobands(quarterbuf &b, bandmask m) {
    while (m) {
        const int lo = std::countr_zero(m);
        const int n = std::countr_one(m >> lo);
        std::memset(b.rows[BANDROWS * lo], 0, static_cast<size_t>(n) * BANDBYTES);
        m &= ~(((bandmask{1} << n) - 1) << lo);
    }
}

// Makes b hold quarter q: its inked bands from the file.
void pagein(quarterbuf &b, int16_t q) {
    b.quarter = q;
    b.dirty = false;
    if (!inked[q])
        return;
    const bandspan s = spanof(inked[q]);
    char *p = reinterpret_cast<char *>(b.rows) + s.offset;
    size_t done = 0;
    while (done < s.bytes) {
        ssize_t n = sysio.pread(scratchfd[q], p + done, s.bytes - done,
                                s.offset + static_cast<off_t>(done));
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
    stats.bytes += static_cast<long>(s.bytes);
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

// After a window change every inked band outside the window is in its file
// again: a quarter that leaves is written if it was painted since it was
// last written; a quarter that the old and the new window share stays
// where it is, written or not.
void swapbmap(int16_t r) {
    if (window < 0)
        wipepage(); // rows asked for before the first page are blank
    openscratch();
    const int16_t w = windowfor(r);
    for (int k = 0; k < 2; ++k) {
        const int16_t q = static_cast<int16_t>(w + k);
        quarterbuf *b = slot[0].quarter == q ? &slot[0] : slot[1].quarter == q ? &slot[1] : nullptr;
        if (!b) {
            b = (slot[0].quarter == w || slot[0].quarter == w + 1) ? &slot[1] : &slot[0];
            pageout(*b);
            pagein(*b, q);
        }
        half[k] = b;
    }
    setwindow(w);
    ++swaps;
}

// The resident bands with ink become zero, and every band is known blank;
// the files keep what they hold, which nothing reads any more. The
// scratch files exist from the first page on.
void wipepage() {
    openscratch();
    for (int k = 0; k < 2; ++k) {
        slot[k].quarter = static_cast<int16_t>(k);
        slot[k].dirty = false;
        half[k] = &slot[k];
    }
    for (bandmask &m : inked)
        m = 0;
    setwindow(0);
}

// Marks rows lo..hi of the buffer b (0 <= lo <= hi < 504) as handed out,
// clearing the bands among them that were blank.
inline void handout(quarterbuf &b, int lo, int hi) {
    const int blo = lo / BANDROWS, bhi = hi / BANDROWS;
    const bandmask m = ((bandmask{2} << bhi) - 1) & ~((bandmask{1} << blo) - 1);
    if (const bandmask fresh = m & ~inked[b.quarter]) {
        zerobands(b, fresh);
        inked[b.quarter] |= fresh;
    }
    b.dirty = true;
}

// The buffer of the resident row r, and r's place in it.
inline quarterbuf &residentbuf(int16_t r, int &i) {
    i = r - winfirst;
    if (i >= QUARTERROWS) {
        i -= QUARTERROWS;
        return *half[1];
    }
    return *half[0];
}
} // namespace

void getbmap() {
    if (rowtable)
        return;
    rowtable.reset(static_cast<row_t *>(std::calloc(RESIDENTROWS, sizeof(row_t))));
    if (!rowtable)
        fatalmsg("getbmap():  Cannot allocate space for page image bitmap");
    slot[0].rows = &rowtable[0];
    slot[1].rows = &rowtable[QUARTERROWS];
}

uint32_t *rowaddr(int16_t r, int16_t off) {
    if (r < winfirst || r >= winlimit)
        swapbmap(r);
    int i;
    quarterbuf &b = residentbuf(r, i);
    handout(b, i, i);
    return b.rows[i] + off / 4;
}

uint32_t *quarterrows(int16_t first, int16_t last) {
    if (first < winfirst || first >= winlimit)
        swapbmap(first);
    int i;
    quarterbuf &b = residentbuf(first, i);
    const int other = i + (last - first);
    handout(b, std::min(i, other), std::max(i, other));
    return b.rows[i];
}

const uint32_t *rowpeek(int16_t r) {
    if (r < winfirst || r >= winlimit)
        swapbmap(r);
    int i;
    const quarterbuf &b = residentbuf(r, i);
    // A row of a band not handed out is blank, whatever the buffer holds.
    static const row_t blankrow = {};
    return inked[b.quarter] >> (i / BANDROWS) & 1 ? b.rows[i] : blankrow;
}

bool bandinked(int band) {
    const int q = band / QUARTERBANDS;
    return inked[q] >> (band - q * QUARTERBANDS) & 1;
}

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
        if (namesfile(scratchnames[q], scratchfd[q]))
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
    }
    for (bandmask &m : inked)
        m = 0;
}

int16_t currentwindow() { return window; }
long swapcount() { return swaps; }
pagestore_stats pagestats() { return stats; }
