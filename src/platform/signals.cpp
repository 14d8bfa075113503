#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safefiles.h"

namespace {

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// What the handler cleans up. The normal code changes it step by step so
// that a handler running between any two steps finds it true: a descriptor
// is withdrawn before what goes with it changes.
std::atomic<int> outfd{-1};
std::atomic<off_t> outlength{0};
std::atomic<int> scratchfd[4] = {-1, -1, -1, -1};
std::atomic<const char *> scratchname[4] = {nullptr, nullptr, nullptr, nullptr};
std::atomic<pid_t> childpid{-1};
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<off_t>::is_always_lock_free &&
              std::atomic<const char *>::is_always_lock_free);

sigset_t handledset() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : handled)
        sigaddset(&s, sig);
    return s;
}

// Only async-signal-safe calls (flock is a plain system call, like fcntl).
extern "C" void onsignal(int sig) {
    const int saved = errno;
    // The child first: it may be writing nothing of ours, but it must not
    // outlive the run.
    const pid_t child = childpid.load();
    if (child > 0)
        (void)kill(child, SIGKILL);
    // A write cut short by the signal, or a page still on its way, goes; the
    // pages before it stay.
    const int fd = outfd.load();
    if (fd >= 0)
        (void)ftruncate(fd, outlength.load());
    // While another run holds the lock on file 0, this one is still waiting
    // for it and the names are that run's. Once the lock is this run's it is
    // taken again at once.
    const int lockfd = scratchfd[0].load();
    if (lockfd >= 0 && flock(lockfd, LOCK_EX | LOCK_NB) == 0) {
        for (int q = 0; q < 4; ++q) {
            const int sfd = scratchfd[q].load();
            const char *name = scratchname[q].load();
            if (sfd >= 0 && name && namesfile(name, sfd))
                (void)unlink(name);
        }
    }
    // The other handled signals stay blocked until the process is gone.
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, sig);
    sigprocmask(SIG_UNBLOCK, &self, nullptr);
    errno = saved;
}

} // namespace

void installsignals() {
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sa.sa_mask = handledset(); // one cleanup at a time
    for (int sig : handled) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

void sigoutput(int fd, off_t committed) {
    if (outfd.load() != fd)
        outfd.store(-1);
    outlength.store(committed);
    outfd.store(fd);
}

void sigscratch(int q, int fd, const char *name) {
    if (q < 0 || q >= 4)
        return;
    scratchfd[q].store(-1);
    scratchname[q].store(name);
    scratchfd[q].store(fd);
}

void sigchild(pid_t pid) { childpid.store(pid); }

sigdefer::sigdefer() {
    const sigset_t s = handledset();
    sigprocmask(SIG_BLOCK, &s, &saved_);
}

sigdefer::~sigdefer() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
