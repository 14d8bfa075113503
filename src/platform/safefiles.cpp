#include "platform/safefiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/sysio.h"

namespace {
// The directory that holds the last component of path.
std::string dirof(const char *path) {
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    return slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
}

bool shareddir(const struct stat &dir) {
    return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
}

// What was opened is checked before anything is cut, so a file that is
// refused keeps its contents.
int checkopened(int fd, const char **refusal, existing how, off_t *kept) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        *refusal = "it has other hard links, whose file would be overwritten too";
    else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
        *refusal = "it is not a regular file, a character device or a pipe";
    if (*refusal) {
        ::close(fd);
        return -1;
    }
    // Writing over the old pages in place spares the file system freeing
    // them and allocating them again; the caller cuts the file at its end.
    const bool keep =
        S_ISREG(st.st_mode) &&
        (how == existing::keep || (how == existing::overwrite && st.st_uid == geteuid()));
    if (kept)
        *kept = keep ? st.st_size : 0;
    // An empty file is not cut: ext4 flushes a file truncated to nothing to
    // the disk when it is closed.
    if (S_ISREG(st.st_mode) && !keep && st.st_size > 0 && sysio.ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    // Opened without blocking only so that a pipe without a reader fails
    // instead of hanging the run; writes wait as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
} // namespace

bool mayfollow(uid_t euid, const struct stat &link, const struct stat &dir) {
    if (link.st_uid == euid)
        return true;
    if (euid == 0)
        return false;
    return !shareddir(dir) || link.st_uid == dir.st_uid;
}

int openforwrite(const char *path, int access, const char **refusal, existing how, off_t *kept) {
    *refusal = nullptr;
    // A link planted between the look and the open makes the open fail
    // with ELOOP; the name is then looked at again, a bounded number of
    // times.
    for (int tries = 0; tries < 4; ++tries) {
        struct stat link;
        const bool islink = lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
        if (islink) {
            struct stat dir;
            if (stat(dirof(path).c_str(), &dir) != 0)
                return -1;
            if (!mayfollow(geteuid(), link, dir)) {
                *refusal = shareddir(dir) ? "it is a symbolic link of another user in a sticky "
                                            "world-writable directory"
                                          : "it is a symbolic link of another user, and root "
                                            "follows only its own";
                return -1;
            }
        }
        const int fd = sysio.open(
            path, access | O_CREAT | O_NONBLOCK | O_CLOEXEC | (islink ? 0 : O_NOFOLLOW), 0666);
        if (fd < 0 && errno == ELOOP && !islink)
            continue;
        if (fd < 0)
            return -1;
        return checkopened(fd, refusal, how, kept);
    }
    errno = ELOOP;
    return -1;
}

bool namesfile(const char *name, int fd) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(name, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool holdstdfds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is fd, as those below it are open.
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd) {
            if (got >= 0)
                ::close(got);
            return false;
        }
    }
    return true;
}
