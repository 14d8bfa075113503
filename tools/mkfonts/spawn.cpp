/*
 * Starts a child with posix_spawnp and polls for its end, so that a deadline or a signal to this
 * program can cut the wait short. The handler only stores the signal's number in gotsignal, which
 * runprog reads through interrupted() while it waits. For that, catchinterrupts has to be called
 * before runprog.
 */
#include "spawn.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// Nothing here sets it back to 0: after a signal, a later runprog still starts its child but kills
// it on the first pass that finds it running.
volatile std::sig_atomic_t gotsignal = 0;

// The first signal counts: the one the program ends by.
void onsignal(int sig) {
    if (!gotsignal)
        gotsignal = sig;
}

constexpr int STOPSIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// kpathsea takes TEXFONTS as its own search path for font metrics; a value
// meant for dvidot would send mf looking in the wrong place.
std::vector<std::string> childenv(const std::vector<std::string> &setenv) {
    // Compares up to and including the '=', so "PATH=/x" matches "PATH=/bin" but not "PATHEXT=1".
    // Each entry needs its '=': without one, npos + 1 wraps to 0 and every variable matches.
    auto named = [](const char *e, const std::string &var) {
        size_t eq = var.find('=');
        return std::strncmp(e, var.c_str(), eq + 1) == 0;
    };
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        bool replaced = std::strncmp(*e, "TEXFONTS=", 9) == 0;
        for (const std::string &v : setenv)
            replaced = replaced || named(*e, v);
        if (!replaced)
            env.emplace_back(*e);
    }
    env.insert(env.end(), setenv.begin(), setenv.end());
    return env;
}

// The result points into strings, which must outlive it unchanged; the null pointer ends the
// array.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

void catchinterrupts() {
    struct sigaction sa {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : STOPSIGNALS)
        sigaction(sig, &sa, nullptr);
}

bool interrupted() { return gotsignal != 0; }

int interruption() { return gotsignal; }

spawn_result runprog(const std::vector<std::string> &argv, const std::string &dir,
                     const std::string &outpath, int timeout_s,
                     const std::vector<std::string> &setenv) {
    spawn_result r;
    if (argv.empty()) {
        r.error = "no program";
        return r;
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = childenv(setenv);
    std::vector<char *> argp = pointers(args), envp = pointers(env);

    // Opened before the child changes to dir, so a relative outpath counts from this program's
    // directory. O_CLOEXEC closes this descriptor at exec, while the dup2 copies stay open.
    int outfd = ::open(outpath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (outfd < 0) {
        r.error = "cannot open " + outpath + ": " + std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outfd, 1);
    posix_spawn_file_actions_adddup2(&fa, outfd, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // A process group of its own, so that a time-out also stops whatever
    // mf starts (kpathsea's mktex scripts).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t deflt;
    sigemptyset(&deflt);
    // An ignored signal would stay ignored across exec, so the child gets the default action for
    // these.
    for (int sig : STOPSIGNALS)
        sigaddset(&deflt, sig);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argp[0], &fa, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(outfd);
    if (rc != 0) {
        r.error = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
        return r;
    }
    r.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int status = 0;
    for (;;) {
        // Asked before the clock is read, so a child that has already ended is not counted as
        // late.
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR) {
            r.error = std::string("waitpid: ") + std::strerror(errno);
            return r;
        }
        bool late = std::chrono::steady_clock::now() >= deadline;
        if (late || interrupted()) {
            r.timedout = late && !interrupted();
            r.interrupted = interrupted();
            // The group's id is the child's pid, as setpgroup got 0. The wait that follows reaps
            // the child and fills status.
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status))
        r.exitcode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.termsig = WTERMSIG(status);
    return r;
}
