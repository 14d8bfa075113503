// Byte streams and big-endian integer readers shared by the DVI reader and
// every font format reader.
//
// A read past the end of a stream yields -1, and the integer readers fold
// that value into what they accumulate, so a read at the end of a file
// returns a value with every bit set. Callers detect damaged files from the
// values they get, never from an error flag.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Opens a regular file for reading: its descriptor, or -1 when it cannot be
// opened or is something else (a FIFO or device could block or never end).
int openregular(const std::string &path);

class bytestream {
  public:
    bytestream() = default;
    ~bytestream();
    bytestream(const bytestream &) = delete;
    bytestream &operator=(const bytestream &) = delete;

    // Opens a regular file for reading bytes; false when it cannot be opened
    // or is not a regular file (a FIFO or device could block the run).
    bool open(const std::string &path);
    // Serves the stream from bytes held in memory (used by tests).
    void openmem(std::vector<uint8_t> bytes);
    void close();

    // Next byte 0..255, or -1 at the end.
    int getbyte() {
        if (pushed_ >= 0) {
            int b = pushed_;
            pushed_ = -1;
            ++pos_;
            return b;
        }
        if (inmem_) {
            if (pos_ < 0 || static_cast<uint64_t>(pos_) >= mem_.size()) {
                pastend_ = true;
                return -1;
            }
            return mem_[static_cast<size_t>(pos_++)];
        }
        const long rel = pos_ - winstart_;
        if (rel >= 0 && rel < winlen_) {
            ++pos_;
            return win_[static_cast<size_t>(rel)];
        }
        return refill();
    }
    // Whether a read has met the end since the last seek: decoders use it to
    // stop on a truncated file, where every byte reads as 255.
    bool pastend() const { return pastend_; }
    // Pushes one byte back; the next getbyte() returns it.
    void ungetbyte(int b);
    // Seeks like fseek (SEEK_SET, SEEK_CUR, SEEK_END); 0 on success, -1 when
    // the target lies before the start of the stream.
    int seek(long off, int whence);
    long tell() const { return pos_; }
    // Length of the stream in bytes.
    long size();
    // Walks back from offset pos over bytes equal to fill: the offset of the
    // first other byte met (a byte that cannot be read counts as other), or
    // -1 when every byte from pos down to the start is fill. Reads a window
    // at a time, backwards; the read position is left as it was.
    long backover(long pos, int fill);

    // Whole-file buffering: reads the file into memory so that all later
    // reads are served from that copy. Returns the number of bytes read, or
    // -1 when no buffer could be allocated. On a short read the stream goes
    // back to offset 0 and reads the file as before.
    long bufferwhole(long nbytes);
    // Drops the in-memory copy again and reads from the file.
    void unbuffer();
    bool buffered() const { return inmem_ && fd_ >= 0; }
    int handle() const;
    const void *bufaddr() const { return inmem_ ? mem_.data() : nullptr; }

  private:
    // A file is read through a window of its bytes; seeking within the
    // window, as the font readers do for every character, costs nothing.
    static constexpr long WINDOW = 16384;
    int refill();
    // Reads the window that starts at offset start; false when it is empty.
    bool loadwindow(long start);

    int fd_ = -1;
    std::unique_ptr<uint8_t[]> win_;
    long winstart_ = 0;
    long winlen_ = 0;
    bool inmem_ = false;
    std::vector<uint8_t> mem_;
    long pos_ = 0;
    int pushed_ = -1;
    bool pastend_ = false;
};

// n bytes, most significant first, zero-extended; n = 0 reads nothing.
inline uint32_t rdunsigned(bytestream &s, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<uint32_t>(s.getbyte()); // -1 folds in as all ones
    return v;
}

// n bytes, most significant first, sign-extended from bit 8n - 1.
inline int32_t rdsigned(bytestream &s, int n) {
    if (n <= 0)
        return 0;
    uint32_t v = static_cast<uint32_t>(s.getbyte());
    for (int i = 1; i < n; ++i)
        v = (v << 8) | static_cast<uint32_t>(s.getbyte());
    if (n < 4) {
        const int sh = 32 - 8 * n;
        v <<= sh;
        return static_cast<int32_t>(v) >> sh; // arithmetic shift copies the sign bit
    }
    return static_cast<int32_t>(v);
}
