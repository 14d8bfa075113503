#include "platform/outfile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "platform/safefiles.h"
#include "platform/signals.h"
#include "platform/sysio.h"

outfile::~outfile() { close(); }

bool outfile::open(const char *path, existing how) {
    close();
    refusal_ = nullptr;
    if (!buf_) {
        buf_.reset(new (std::nothrow) uint8_t[CAPACITY]);
        if (!buf_) {
            errno = ENOMEM;
            return false;
        }
    }
    fd_ = openforwrite(path, O_WRONLY, &refusal_, how, &oldlength_);
    used_ = 0;
    err_ = 0;
    written_ = committed_ = 0;
    untouched_ = fd_ >= 0 && how == existing::keep;
    // From here a signal cuts the file to its last whole page: none yet.
    if (fd_ >= 0 && !untouched_)
        sigoutput(fd_, 0);
    return fd_ >= 0;
}

void outfile::writeall(const uint8_t *p, size_t n) {
    if (untouched_ && n > 0) {
        untouched_ = false;
        sigoutput(fd_, 0);
    }
    // After a failure nothing more is written.
    while (n > 0 && err_ == 0) {
        ssize_t k = sysio.write(fd_, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0) {
            err_ = k < 0 ? errno : EIO;
            break;
        }
        p += k;
        n -= static_cast<size_t>(k);
        written_ += k;
    }
}

void outfile::drain() {
    writeall(buf_.get(), used_);
    used_ = 0;
}

void outfile::putlarge(const void *p, size_t n) {
    // Older bytes must go out first, since a block of CAPACITY or more bypasses the buffer.
    drain();
    if (n >= CAPACITY) {
        writeall(static_cast<const uint8_t *>(p), n);
        return;
    }
    std::memcpy(buf_.get(), p, n);
    used_ = n;
}

bool outfile::flush() {
    if (fd_ >= 0 && used_ > 0)
        drain();
    // A signal before this cuts the file back to the page before: whole
    // pages either way.
    if (err_ == 0 && !untouched_) {
        committed_ = written_;
        sigoutput(fd_, committed_);
    }
    return err_ == 0;
}

bool outfile::close() {
    if (fd_ < 0)
        return true;
    bool ok = flush();
    // The old file's tail goes, and after a failed write the part page too.
    const off_t end = ok ? written_ : committed_;
    if (!untouched_ && (oldlength_ > end || written_ > end) && sysio.ftruncate(fd_, end) != 0 &&
        ok) {
        err_ = errno;
        ok = false;
    }
    sigoutput(-1, 0);
    if (::close(fd_) != 0 && ok) {
        err_ = errno;
        ok = false;
    }
    fd_ = -1;
    return ok;
}

void outfile::discard() {
    used_ = 0;
    if (fd_ < 0)
        return;
    // best effort: the run is failing anyway
    if (!untouched_ && (written_ > committed_ || oldlength_ > committed_))
        (void)sysio.ftruncate(fd_, committed_);
    sigoutput(-1, 0);
    ::close(fd_);
    fd_ = -1;
}
