// The printer output file: a write-only byte stream with one large buffer,
// so that a page reaches the file in a few large writes. A failed write is
// remembered, with its errno, until the file is closed; what was written
// before it stays in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/types.h>

class outfile {
  public:
    outfile() = default;
    ~outfile();
    outfile(const outfile &) = delete;
    outfile &operator=(const outfile &) = delete;

    // Creates or truncates path for writing, as openforwrite (safefiles.h) does;
    // false on failure, with errno set, or with refusal() saying why the
    // name was refused.
    bool open(const char *path);
    // Why the last open refused its name, or null.
    const char *refusal() const { return refusal_; }

    void put(const void *p, size_t n) {
        if (n > CAPACITY - used_) {
            putlarge(p, n);
            return;
        }
        std::memcpy(buf_.get() + used_, p, n);
        used_ += n;
    }
    void put(uint8_t c) {
        if (used_ == CAPACITY)
            drain();
        buf_[used_++] = c;
    }

    // Writes out what is buffered; false once any write has failed.
    bool flush();
    // Flushes and closes; false when a write or the close failed.
    bool close();
    // Closes without writing what is still buffered, and cuts the file back
    // to where the last successful flush left it: a run that fails in the
    // middle of a page keeps every page before it whole and no part of that
    // page.
    void discard();
    // errno of the first failure, 0 while there is none.
    int error() const { return err_; }

  private:
    // A page of graphics is at most about 371 KB: one buffer holds it.
    static constexpr size_t CAPACITY = size_t{1} << 19;
    void putlarge(const void *p, size_t n);
    void drain();
    void writeall(const uint8_t *p, size_t n);

    int fd_ = -1;
    std::unique_ptr<uint8_t[]> buf_;
    size_t used_ = 0;
    int err_ = 0;
    const char *refusal_ = nullptr;
    off_t written_ = 0;   // bytes that reached the file
    off_t committed_ = 0; // the file's length at the last successful flush
};
