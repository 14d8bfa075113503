// Byte-level helpers shared by the font and DVI writers of the test library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace testlib {

using bytevector = std::vector<uint8_t>;

// Appends big-endian integers and strings to a growing byte vector. Every TeX file format is
// big-endian, so this one sink serves the DVI, PK, GF and PXL writers alike.
class bytesink {
  public:
    // Appends one byte (the low 8 bits of v).
    void u8(uint32_t v) { buf_.push_back(static_cast<uint8_t>(v)); }
    // Appends the low n bytes of v (n = 1..4), most significant first. Values that do not fit
    // are cut to n bytes on purpose: damaged files are made that way.
    void be(int n, uint32_t v);
    // Appends the low n bytes of a signed value (two's complement), most significant first.
    void sbe(int n, int32_t v) { be(n, static_cast<uint32_t>(v)); }
    // Appends the bytes of s as they are.
    void str(std::string_view s);
    // Appends raw bytes.
    void raw(const bytevector &b);
    // Overwrites n bytes at offset pos with v, big-endian (used to fill in pointers later).
    void patch(size_t pos, int n, uint32_t v);
    // Current length, which is the offset of the next byte written.
    size_t size() const { return buf_.size(); }
    const bytevector &bytes() const { return buf_; }
    bytevector &bytes() { return buf_; }

  private:
    bytevector buf_;
};

// The parts one after another.
bytevector cat(std::initializer_list<bytevector> parts);

// Number of bytes (1..4) needed for v as an unsigned parameter.
int unsignedwidth(uint32_t v);
// Number of bytes (1..4) needed for v as a signed parameter.
int signedwidth(int32_t v);

// Writes bytes to path, replacing the file (support::writefile); throws std::runtime_error on
// failure.
void writefilebytes(const std::filesystem::path &path, const bytevector &bytes);
// Reads a whole file (support::readfile); throws std::runtime_error when it cannot be read.
bytevector readfilebytes(const std::filesystem::path &path);
// Returns the first n bytes of b (all of b when n is larger): a file cut short.
bytevector truncated(const bytevector &b, size_t n);

// The end shared by DVI and GF files: post_post (unless omitted), the pointer q to the post
// command, the identification byte and fill bytes of 223 (fill < 0: 4 to 7 of them, up to a
// multiple of 4 in all).
void postposttrailer(bytesink &out, bool omitopcode, uint32_t q, uint8_t id, int fill);

} // namespace testlib
