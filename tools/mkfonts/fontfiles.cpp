#include "fontfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "fontkit/pkwrite.h"
#include "fontkit/readfile.h"

std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

namespace {

bool alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool writeall(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes what fill produces into a fresh temporary file beside dest and
// renames it into place.
template <typename Fill> bool place(const std::string &dest, fault &failed, Fill fill) {
    size_t slash = dest.rfind('/');
    std::string dir = slash == std::string::npos ? "" : dest.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? dest : dest.substr(slash + 1);
    // A leading "." keeps the temporary name apart from every font name.
    std::string tmpl = dir + "." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        failed = {{},
                  "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
                      std::strerror(errno)};
        return false;
    }
    const std::string tmp = name.data();
    std::string why;
    bool ok = fill(out, why);
    int saved = ok ? 0 : errno;
    mode_t mask = umask(0);
    umask(mask);
    if (ok && (fchmod(out, 0666 & ~mask) != 0 || fsync(out) != 0)) {
        ok = false;
        saved = errno;
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(tmp.c_str(), dest.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        failed = {{},
                  "cannot write " + dest + ": " +
                      (why.empty() ? std::string(std::strerror(saved ? saved : EIO)) : why)};
    }
    return ok;
}

} // namespace

std::string badfontname(const std::string &name) {
    if (name.empty())
        return "it is empty";
    if (name.size() > MAXNAMELEN)
        return "it is longer than " + std::to_string(MAXNAMELEN) + " characters";
    for (unsigned char c : name)
        if (!alnum(c) && c != '-' && c != '_')
            return "it contains [" + std::string(1, static_cast<char>(c)) +
                   "]; only letters, digits, '-' and '_' are allowed";
    return {};
}

std::string badfilename(const std::string &name) {
    if (name.empty())
        return "it is empty";
    if (name.size() > 255)
        return "it is longer than 255 characters";
    if (name[0] == '.')
        return "it begins with '.'";
    for (unsigned char c : name)
        if (!alnum(c) && c != '.' && c != '-' && c != '_' && c != '+')
            return "it contains [" + std::string(1, static_cast<char>(c)) +
                   "]; only letters, digits, '.', '-', '_' and '+' are allowed";
    return {};
}

bool makedirs(const std::string &path, fault &why) {
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        std::string cur = path.substr(0, slash == std::string::npos ? path.size() : slash);
        pos = slash == std::string::npos ? path.size() : slash + 1;
        if (cur.empty() || cur == "." || cur == "..")
            continue;
        if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
            why = {{}, "cannot create directory " + cur + ": " + std::strerror(errno)};
            return false;
        }
    }
    struct stat st;
    if (!path.empty() && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        why = {{}, path + " is not a directory"};
        return false;
    }
    return true;
}

bool placebytes(const std::vector<uint8_t> &bytes, const std::string &dest, fault &why) {
    return place(dest, why,
                 [&](int fd, std::string &) { return writeall(fd, bytes.data(), bytes.size()); });
}

bool placefile(const std::string &src, const std::string &dest, fault &why) {
    return place(dest, why, [&](int out, std::string &reason) {
        int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            reason = "cannot read " + src + ": " + std::strerror(errno);
            return false;
        }
        bool ok = true;
        uint8_t buf[65536];
        for (;;) {
            ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = "cannot read " + src + ": " + std::strerror(errno);
                ok = false;
            }
            if (n <= 0)
                break;
            if (!writeall(out, buf, static_cast<size_t>(n))) {
                ok = false;
                break;
            }
        }
        ::close(in);
        return ok;
    });
}

bool placepk(const fontkit::pkfont &f, const std::string &dest, fault &why) {
    std::vector<uint8_t> bytes;
    try {
        bytes = fontkit::writepk(f);
    } catch (const std::exception &e) {
        why = {{}, "cannot write " + dest + ": " + e.what()};
        return false;
    }
    return placebytes(bytes, dest, why);
}

bool readbytes(const std::string &path, std::vector<uint8_t> &out, fault &why, size_t limit) {
    // The reader's message begins with the path.
    std::string err;
    if (fontkit::readfile(path, out, err, limit))
        return true;
    why = {{}, err};
    return false;
}

std::string readtext(const std::string &path, size_t limit) {
    std::string text;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return text;
    char buf[4096];
    size_t n;
    while (text.size() < limit && (n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    std::fclose(fp);
    return text.substr(0, limit);
}
