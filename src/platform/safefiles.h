// Guards on the files the driver writes. The output and the log go where
// other users may have been first (a shared directory, a user's directory
// that root runs in), so their names are opened without following a link
// planted by someone else. And the standard descriptors are held open, so
// that no file the run opens becomes the console.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// What becomes of a file that is already there: cut to nothing at the open;
// kept for writing over in place when it is a regular file of this user
// (euid) with one link, and cut otherwise (another user's file keeps
// nothing of its old contents for us to overwrite); or kept, whatever it is.
enum class existing { cut, overwrite, keep };

// Opens path for writing (access O_WRONLY, or O_RDWR for a file that is read
// back), creating it or treating an existing file as how says. A symbolic link
// at the last component is followed only where mayfollow allows it; what is
// opened must be a regular file with no other link, a character device (a
// printer the user's own link names) or a pipe that has a reader. Nothing
// is created or cut before these checks.
//
// Returns the descriptor, and in *kept (when not null) the length of the old
// contents left in the file, which the caller must cut away past what it
// writes. On failure returns -1 with errno set and *refusal null; when the
// name is refused, -1 with *refusal the reason, a phrase such as "it is a
// symbolic link of another user in a sticky directory".
int openforwrite(const char *path, int access, const char **refusal, existing how = existing::cut,
                 off_t *kept = nullptr);

// The kernel's protected-symlinks rule, applied whatever the kernel is set
// to: in a sticky world-writable directory a link is followed only when it
// belongs to the user (euid) or to the directory's owner. Root follows only
// its own links anywhere: a user's link in the user's own directory could
// otherwise aim root's output at any file.
bool mayfollow(uid_t euid, const struct stat &link, const struct stat &dir);

// Whether name, itself and not what a link there names, is the file open as
// fd: a name is deleted only while it is still the run's own file. Uses only
// async-signal-safe calls, so a signal handler may ask too.
bool namesfile(const char *name, int fd);

// Points every closed descriptor among 0, 1 and 2 at /dev/null, as standard
// tools do at start-up; false when /dev/null cannot be opened.
bool holdstdfds();
