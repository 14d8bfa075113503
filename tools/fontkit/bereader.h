// The one reader of fontkit's binary formats (TFM, VF, PK and the DVI
// commands of a VF packet): big-endian numbers taken from a buffer that is
// never read past. A read past the end yields zeros, leaves the position at
// the end and marks the reader bad, so that a caller may check once after a
// group of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fontkit {

class bereader {
  public:
    explicit bereader(const std::vector<uint8_t> &b) : b_(b) {}

    size_t pos() const { return pos_; }
    size_t left() const { return b_.size() - pos_; }
    bool has(size_t n) const { return n <= left(); }
    bool atend() const { return pos_ == b_.size(); }
    bool bad() const { return bad_; }
    // The next byte, not taken; -1 at the end.
    int peek() const { return atend() ? -1 : b_[pos_]; }
    // The bytes from the position on.
    const uint8_t *here() const { return b_.data() + pos_; }

    // Moves to byte at, or to the end (and bad) when there is no such byte.
    void seek(size_t at) {
        if (at > b_.size()) {
            fail();
            return;
        }
        pos_ = at;
    }
    void skip(size_t n) {
        if (!has(n)) {
            fail();
            return;
        }
        pos_ += n;
    }
    // An n-byte number, n = 1..4.
    uint32_t unsignedn(int n) {
        if (!has(static_cast<size_t>(n))) {
            fail();
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | b_[pos_++];
        return v;
    }
    // An n-byte two's complement number, n = 1..4.
    int32_t signedn(int n) {
        const uint32_t v = unsignedn(n);
        if (n == 4)
            return static_cast<int32_t>(v);
        const uint32_t sign = 1u << (8 * n - 1);
        return static_cast<int32_t>(v ^ sign) - static_cast<int32_t>(sign);
    }
    std::string text(size_t n) {
        const uint8_t *p = here();
        if (!has(n)) {
            fail();
            return {};
        }
        pos_ += n;
        return std::string(p, p + n);
    }
    std::vector<uint8_t> bytes(size_t n) {
        const uint8_t *p = here();
        if (!has(n)) {
            fail();
            return {};
        }
        pos_ += n;
        return std::vector<uint8_t>(p, p + n);
    }

  private:
    void fail() {
        bad_ = true;
        pos_ = b_.size();
    }

    const std::vector<uint8_t> &b_;
    size_t pos_ = 0;
    bool bad_ = false;
};

} // namespace fontkit
