/*
 * Serves bytes either from a file, through one window filled by pread, or from a copy in memory.
 * The inline getbyte() handles reads inside the window or the copy and falls back on refill() for
 * the rest. Both sources share pos_, and the descriptor's own offset is never used, so a seek only
 * changes pos_ and a backward scan can move the window without losing the reader's place.
 */
#include "platform/stream.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysio.h"

bytestream::~bytestream() { close(); }

int openregular(const std::string &path) {
    // Opened without blocking, so that a FIFO is refused rather than waited
    // for; a device would never end.
    int fd = sysio.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool bytestream::open(const std::string &path) {
    close();
    int fd = openregular(path);
    if (fd < 0)
        return false;
    // The window outlives close(), so a stream that opens file after file allocates it once.
    if (!win_) {
        win_.reset(new (std::nothrow) uint8_t[WINDOW]);
        if (!win_) {
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    return true;
}

void bytestream::openmem(std::vector<uint8_t> bytes) {
    close();
    mem_ = std::move(bytes);
    inmem_ = true;
}

void bytestream::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // win_ still holds the old file's bytes; a zero length keeps getbyte() from serving them for
    // the next file.
    winstart_ = winlen_ = 0;
    inmem_ = false;
    mem_.clear();
    mem_.shrink_to_fit();
    pos_ = 0;
    pushed_ = -1;
    pastend_ = false;
}

bool bytestream::loadwindow(long start) {
    winstart_ = start;
    winlen_ = 0;
    if (fd_ >= 0 && start >= 0) {
        ssize_t n;
        do
            n = pread(fd_, win_.get(), WINDOW, static_cast<off_t>(start));
        while (n < 0 && errno == EINTR);
        // A read error ends the stream like the end of the file does.
        winlen_ = n > 0 ? static_cast<long>(n) : 0;
    }
    return winlen_ > 0;
}

// The new window starts at pos_ itself, so the byte wanted is win_[0].
int bytestream::refill() {
    if (!loadwindow(pos_)) {
        pastend_ = true;
        return -1;
    }
    ++pos_;
    return win_[0];
}

long bytestream::backover(long pos, int fill) {
    if (inmem_) {
        if (pos >= 0 && static_cast<uint64_t>(pos) >= mem_.size())
            return pos;
        for (; pos >= 0; --pos)
            if (mem_[static_cast<size_t>(pos)] != fill)
                return pos;
        return -1;
    }
    while (pos >= 0) {
        // The window that ends at pos, so that each read serves a whole
        // window of the walk rather than one byte.
        if (pos < winstart_ || pos >= winstart_ + winlen_) {
            // With pos 20000 the window starts at 3617 and its last byte is 20000. A short read
            // may stop before pos, which then counts as unreadable.
            if (!loadwindow(pos >= WINDOW ? pos - WINDOW + 1 : 0) || pos >= winstart_ + winlen_)
                return pos;
        }
        for (; pos >= winstart_; --pos)
            if (win_[static_cast<size_t>(pos - winstart_)] != fill)
                return pos;
    }
    return -1;
}

void bytestream::ungetbyte(int b) {
    if (b < 0)
        return; // as ungetc: pushing back the end is a no-op
    // There is one slot: a second push replaces the first. pos_ steps back so that tell() and
    // SEEK_CUR count the byte as unread.
    pushed_ = b & 0xFF;
    --pos_;
}

int bytestream::seek(long off, int whence) {
    long base = 0;
    if (whence == SEEK_CUR)
        base = pos_;
    else if (whence == SEEK_END)
        base = size();
    // Guard the addition itself: offsets come from files.
    if ((off > 0 && base > std::numeric_limits<long>::max() - off) ||
        (off < 0 && base < std::numeric_limits<long>::min() - off))
        return -1;
    long target = base + off;
    if (target < 0)
        return -1;
    // A pushed byte belongs to the old position and would otherwise be returned at the new one. A
    // target past the end is accepted; the next read there gives -1.
    pushed_ = -1;
    pastend_ = false;
    pos_ = target;
    return 0;
}

long bytestream::size() {
    if (inmem_)
        return static_cast<long>(mem_.size());
    struct stat st;
    return fd_ >= 0 && fstat(fd_, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

long bytestream::bufferwhole(long nbytes) {
    if (fd_ < 0 || nbytes < 0)
        return -1;
    std::vector<uint8_t> buf;
    try {
        buf.resize(static_cast<size_t>(nbytes));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = pread(fd_, buf.data() + got, buf.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    pos_ = 0;
    pushed_ = -1;
    pastend_ = false;
    if (got != buf.size())
        return static_cast<long>(got);
    mem_ = std::move(buf);
    inmem_ = true;
    return nbytes;
}

// A stream from openmem() has no file to return to and keeps its bytes. Otherwise pos_ stays, and
// reading goes on in the file at the same offset.
void bytestream::unbuffer() {
    if (!inmem_ || fd_ < 0)
        return;
    inmem_ = false;
    mem_.clear();
    mem_.shrink_to_fit();
    pushed_ = -1;
}

int bytestream::handle() const { return fd_; }
