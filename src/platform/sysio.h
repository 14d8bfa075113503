// The system calls through which the driver creates and writes its files and
// moves the page store, gathered in one table so that tests can make any of
// them fail on cue (a full disk, a scratch file that can no longer be read,
// a font file removed during the run) and watch how the run ends.
#pragma once

#include <sys/types.h>

struct sysio_table {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *buf, size_t n);
    ssize_t (*pread)(int fd, void *buf, size_t n, off_t off);
    ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t off);
    int (*ftruncate)(int fd, off_t len);
};

// The real calls; tests swap entries and put them back.
extern sysio_table sysio;
extern const sysio_table sysio_default;
