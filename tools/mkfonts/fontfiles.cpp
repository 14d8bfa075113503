/*
 * Checks font and file names and writes, removes and reads files for the font maker. All writing
 * goes through place, which fills a temporary file beside the destination and renames it over;
 * placebytes and placefile supply the bytes, and placepk encodes first and then uses placebytes.
 * place, removefile and makedirs share opendirat's walk through the directories, but only makedirs
 * creates missing levels, so a destination's directory has to exist before anything is placed in
 * it. The readers open their paths directly. Failures set here leave fault::file empty, as the
 * message names the path itself or, from removefile, gives mostly the bare reason.
 */
#include "fontfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "fontkit/pkwrite.h"
#include "fontkit/readfile.h"
#include "platform/safefiles.h"

// The backslash is escaped too, so an escape in the output cannot be confused with the same
// characters in the input: a newline becomes \x0a, a real backslash \x5c.
std::string printable(const std::string &s) {
    std::string out;
    // The byte has to be unsigned: a negative char would be widened to an int and print as
    // ffffffe9 instead of e9.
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

// The ranges are spelled out because isalnum depends on the locale; bytes from 0x80 up are refused
// here.
bool alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: if 4096 of
// 65536 are taken, 61440 remain. On false, errno holds the reason for place to report.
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

// A font directory may lie where other users write (a shared directory,
// sticky and world-writable): each level of it is opened on its own, and a
// symbolic link is followed only where the driver follows one for its
// output (mayfollow: the kernel's protected-symlinks rule, and root only
// its own links), so a planted link cannot send the fonts elsewhere.
// Returns the directory's descriptor, or -1: with why set when a link is
// refused, else with errno set and at the level that failed (the path up
// to it, as given). Missing levels are made (0755) when create is set.
int opendirat(const std::string &path, bool create, fault &why, std::string &at) {
    why = {};
    // An absolute path starts from the root, any other from the current directory; an empty path
    // therefore yields the current directory itself.
    int fd =
        ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t pos = 0;
    while (fd >= 0 && pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string name = path.substr(pos, slash - pos);
        // For out/174/new, at becomes out, then out/174, then out/174/new, so after a failure it
        // ends at the level that could not be opened.
        at = path.substr(0, slash);
        pos = slash + 1;
        // Doubled, leading and trailing slashes give empty names, which stay at the same level.
        if (name.empty() || name == ".")
            continue;
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        int next = openat(fd, name.c_str(), flags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is no failure: another process may have made the level since the openat
            // above, and the next openat decides whether it is usable.
            if (mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
                const int e = errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            next = openat(fd, name.c_str(), flags | O_NOFOLLOW);
        }
        struct stat link, dir;
        // Opening a link with O_NOFOLLOW and O_DIRECTORY can fail with either error, and ENOTDIR
        // also comes from a plain file, so the entry itself is examined before it is treated as a
        // link.
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR) &&
            fstatat(fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
            fstat(fd, &dir) == 0) {
            if (!mayfollow(geteuid(), link, dir)) {
                ::close(fd);
                const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
                why = {{},
                       "refusing to use the directory " + at + ": " +
                           (shared ? "it is a symbolic link of another user in a sticky "
                                     "world-writable directory"
                                   : "it is a symbolic link of another user, and root follows "
                                     "only its own")};
                return -1;
            }
            next = openat(fd, name.c_str(), flags);
        }
        // close may change errno, and the callers read it when next is -1; that value also ends
        // the loop.
        const int e = errno;
        ::close(fd);
        errno = e;
        fd = next;
    }
    return fd;
}

// A name for a temporary file: random, so that another user cannot guess it.
std::string tempname(const std::string &base) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, seeded on first use, so threads share no generator state and need
    // no lock.
    thread_local std::mt19937_64 rng(std::random_device{}());
    // A leading "." keeps the temporary name apart from every font name.
    std::string name = "." + base + ".";
    // sizeof counts the terminating null, hence the minus one. A base of x.pk gives a name such as
    // .x.pk.aB3dE9.
    for (int i = 0; i < 6; ++i)
        name += letters[rng() % (sizeof letters - 1)];
    return name;
}

// Writes what fill produces into a fresh temporary file beside dest and
// renames it into place, all relative to dest's directory as opened once.
template <typename Fill> bool place(const std::string &dest, fault &failed, Fill fill) {
    size_t slash = dest.rfind('/');
    // The slash stays with the directory, so /x.pk gives / and not an empty string, which would
    // mean the current directory.
    std::string dir = slash == std::string::npos ? "" : dest.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? dest : dest.substr(slash + 1);
    std::string at;
    const int dirfd = opendirat(dir, false, failed, at);
    std::string tmp;
    int out = -1;
    // Only a name already taken is worth another try; any other error would come back with each
    // new name.
    for (int tries = 0; dirfd >= 0 && out < 0 && tries < 100; ++tries) {
        tmp = tempname(base);
        out =
            openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        const int e = errno;
        if (dirfd >= 0)
            ::close(dirfd);
        // A refused link has already filled in failed; its message is kept, as errno says nothing
        // about it.
        if (failed.what.empty())
            failed = {{},
                      "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
                          std::strerror(e)};
        return false;
    }
    std::string why;
    bool ok = fill(out, why);
    // Taken at once, before the calls below can overwrite errno.
    int saved = ok ? 0 : errno;
    // The mask can only be read by setting it, so it is put back immediately.
    mode_t mask = umask(0);
    umask(mask);
    // The file is created as 0600 and gets its ordinary mode only once complete: a mask of 022
    // gives 0644. fsync comes before the rename so that the final name does not appear ahead of
    // its data.
    if (ok && (fchmod(out, 0666 & ~mask) != 0 || fsync(out) != 0)) {
        ok = false;
        saved = errno;
    }
    // Some file systems report a failed write only at close, so this result counts as well.
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // The rename replaces an existing dest in one step: a reader opening it finds the old file or
    // the complete new one.
    if (ok && renameat(dirfd, tmp.c_str(), dirfd, base.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    // dest has not been touched on this path; only the temporary file goes. A reason given by fill
    // wins over errno, and EIO stands in when no error number was left.
    if (!ok) {
        unlinkat(dirfd, tmp.c_str(), 0);
        failed = {{},
                  "cannot write " + dest + ": " +
                      (why.empty() ? std::string(std::strerror(saved ? saved : EIO)) : why)};
    }
    ::close(dirfd);
    return ok;
}

} // namespace

// Returns what is wrong, worded to follow the name in a message, or an empty string when the name
// is acceptable.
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
    // This also rules out . and .. as well as the names tempname makes; with no slash in the
    // allowed set, the name stays a single path component.
    if (name[0] == '.')
        return "it begins with '.'";
    for (unsigned char c : name)
        if (!alnum(c) && c != '.' && c != '-' && c != '_' && c != '+')
            return "it contains [" + std::string(1, static_cast<char>(c)) +
                   "]; only letters, digits, '.', '-', '_' and '+' are allowed";
    return {};
}

bool makedirs(const std::string &path, fault &why) {
    std::string at;
    const int fd = opendirat(path, true, why, at);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (!why.what.empty())
        return false;
    // A level that is there but no directory: the next one cannot be made
    // in it, or the path itself is not a directory.
    if (errno == ENOTDIR) {
        // When b is a plain file, a/b/c/d stops with at = a/b and the message names a/b/c, the
        // first level that could not be made; a/b or a/b/ reports that the path is not a
        // directory.
        const size_t next = path.find('/', at.size() + 1);
        if (at.size() < path.size() && path.find_first_not_of('/', at.size()) != std::string::npos)
            why = {{},
                   "cannot create directory " +
                       path.substr(0, next == std::string::npos ? path.size() : next) + ": " +
                       std::strerror(ENOTDIR)};
        else
            why = {{}, path + " is not a directory"};
        return false;
    }
    why = {{}, "cannot create directory " + at + ": " + std::strerror(errno)};
    return false;
}

bool removefile(const std::string &path, fault &why) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string at;
    const int dirfd = opendirat(dir, false, why, at);
    if (dirfd < 0) {
        if (why.what.empty())
            why = {{}, std::strerror(errno)};
        return false;
    }
    struct stat st;
    // The entry itself is examined, so a symbolic link is refused as not a regular file, whatever
    // it points to.
    bool ok = fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        why = {{}, "not a regular file"};
        ok = false;
    } else if (!ok || unlinkat(dirfd, base.c_str(), 0) != 0) {
        why = {{}, std::strerror(errno)};
        ok = false;
    }
    ::close(dirfd);
    return ok;
}

bool placebytes(const std::vector<uint8_t> &bytes, const std::string &dest, fault &why) {
    return place(dest, why,
                 [&](int fd, std::string &) { return writeall(fd, bytes.data(), bytes.size()); });
}

// The source is opened inside the fill, so an unreadable one ends like a failed write: the
// temporary file is removed and dest stays as it was.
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
        // The whole PK is encoded in memory first, so an exception from the writer comes before
        // any temporary file exists.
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

// A file that cannot be opened gives an empty string, just as an empty file does.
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
    // The last block may overshoot: with a limit of 5000, two full reads give 8192 bytes, cut here
    // to 5000.
    return text.substr(0, limit);
}
