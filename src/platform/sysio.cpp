/*
 * Fills the table with the POSIX calls; openfile gives the variadic ::open a fixed signature.
 */
#include "platform/sysio.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
int openfile(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
} // namespace

const sysio_table sysio_default = {openfile, ::write, ::pread, ::pwrite, ::ftruncate};
sysio_table sysio = sysio_default;
