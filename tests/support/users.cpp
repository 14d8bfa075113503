/*
 * Plants a symbolic link under another uid in a forked child and reports success through the
 * child's exit status.
 */
#include "support/users.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

bool plant(uid_t uid, const std::filesystem::path &target, const std::filesystem::path &name) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups and gid go first: after setuid the child may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        _exit(symlink(target.c_str(), name.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace support
