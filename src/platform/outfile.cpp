#include "platform/outfile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "platform/safefiles.h"
#include "platform/signals.h"
#include "platform/sysio.h"

outfile::~outfile() { close(); }

bool outfile::open(const char *path) {
    close();
    refusal_ = nullptr;
    if (!buf_) {
        buf_.reset(new (std::nothrow) uint8_t[CAPACITY]);
        if (!buf_) {
            errno = ENOMEM;
            return false;
        }
    }
    fd_ = openforwrite(path, O_WRONLY, &refusal_);
    used_ = 0;
    err_ = 0;
    written_ = committed_ = 0;
    if (fd_ >= 0)
        sigoutput(fd_, 0);
    return fd_ >= 0;
}

void outfile::writeall(const uint8_t *p, size_t n) {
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
    if (err_ == 0) {
        committed_ = written_;
        sigoutput(fd_, committed_);
    }
    return err_ == 0;
}

bool outfile::close() {
    if (fd_ < 0)
        return true;
    bool ok = flush();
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
    if (written_ > committed_)
        (void)sysio.ftruncate(fd_, committed_); // best effort: the run is failing anyway
    sigoutput(-1, 0);
    ::close(fd_);
    fd_ = -1;
}
