/*
 * Builds byte strings in memory and moves them to and from disk for the font and DVI writers. The
 * sink grows at its end, and earlier bytes change through patch or the mutable view. The two width
 * functions let callers pick the shortest parameter that be or sbe can then write.
 */
#include "testlib/bytes.h"

#include "support/files.h"

#include <algorithm>
#include <stdexcept>

namespace testlib {

void bytesink::be(int n, uint32_t v) {
    if (n < 1 || n > 4)
        throw std::invalid_argument("ByteSink::be: width must be 1..4");
    // The shift falls from 8(n-1) to 0: with n = 2, 0x12345 gives 0x23, 0x45.
    for (int i = n - 1; i >= 0; --i)
        buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void bytesink::str(std::string_view s) { buf_.insert(buf_.end(), s.begin(), s.end()); }

void bytesink::raw(const bytevector &b) { buf_.insert(buf_.end(), b.begin(), b.end()); }

bytevector cat(std::initializer_list<bytevector> parts) {
    bytevector all;
    for (const bytevector &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

void bytesink::patch(size_t pos, int n, uint32_t v) {
    if (n < 1 || n > 4 || pos + n > buf_.size())
        throw std::out_of_range("ByteSink::patch outside the written bytes");
    for (int i = 0; i < n; ++i)
        buf_[pos + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

int unsignedwidth(uint32_t v) {
    if (v < 0x100)
        return 1;
    if (v < 0x10000)
        return 2;
    if (v < 0x1000000)
        return 3;
    return 4;
}

// The top bit is the sign, so 128 needs two bytes: 0x80 alone would read back as -128.
int signedwidth(int32_t v) {
    if (v >= -0x80 && v < 0x80)
        return 1;
    if (v >= -0x8000 && v < 0x8000)
        return 2;
    if (v >= -0x800000 && v < 0x800000)
        return 3;
    return 4;
}

void writefilebytes(const std::filesystem::path &path, const bytevector &bytes) {
    support::writefile(path, bytes);
}

bytevector readfilebytes(const std::filesystem::path &path) {
    std::error_code ec;
    // A missing path or a directory is turned away here, before readfile sees it.
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error("cannot open " + path.string());
    return support::readfile(path);
}

bytevector truncated(const bytevector &b, size_t n) {
    return bytevector(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

void postposttrailer(bytesink &out, bool omitopcode, uint32_t q, uint8_t id, int fill) {
    if (!omitopcode)
        out.u8(249);
    out.be(4, q);
    out.u8(id);
    // Starts at 4 and grows until the total divides by 4: 45 bytes so far take 7, making 52.
    if (fill < 0) {
        fill = 4;
        while ((out.size() + static_cast<size_t>(fill)) % 4)
            ++fill;
    }
    for (int i = 0; i < fill; ++i)
        out.u8(223);
}

} // namespace testlib
