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

#include "platform/safefiles.h"

class outfile {
  public:
    outfile() = default;
    ~outfile();
    outfile(const outfile &) = delete;
    outfile &operator=(const outfile &) = delete;

    // Creates path for writing, or opens the file there as openforwrite
    // (safefiles.h) does with how. A file kept for overwriting is written
    // from its start and cut to its new length at close(); one kept with
    // existing::keep stays as it was until the first write reaches it, also
    // through discard(). False on failure, with errno set, or with refusal()
    // saying why the name was refused.
    bool open(const char *path, existing how = existing::cut);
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
    // Flushes, cuts away what is left of the old file, and closes; false
    // when a write, the cut or the close failed.
    bool close();
    // Closes without writing what is still buffered, and cuts the file back
    // to where the last successful flush left it: a run that fails in the
    // middle of a page keeps every page before it whole and no part of that
    // page, nor of the old file beyond it.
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
    off_t written_ = 0;      // bytes that reached the file
    off_t committed_ = 0;    // the file's length at the last successful flush
    off_t oldlength_ = 0;    // the old contents written over in place
    bool untouched_ = false; // existing::keep, and nothing written yet
};
