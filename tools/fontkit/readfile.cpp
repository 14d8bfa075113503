/*
 * Loads a regular file whole: type and size are checked on the open descriptor, then reads go on
 * until that size or the end.
 */
#include "readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fontkit {

bool readfile(const std::string &path, std::vector<uint8_t> &out, std::string &err, size_t limit) {
    out.clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG test then
    // refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = path + ": cannot open it: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        err = path + ": not a regular file";
        return false;
    }
    // Tested before the resize, so limit bounds the allocation too; exactly limit bytes still
    // pass.
    if (static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        err = path + ": longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Built before close, which may change errno.
            err = path + ": cannot read it: " + std::strerror(errno);
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0)
            break; // shrunk since fstat: what is there is the file
        got += static_cast<size_t>(n);
    }
    // Cuts the zero bytes left when the file shrank.
    out.resize(got);
    ::close(fd);
    return true;
}

} // namespace fontkit
