#include "graphics/ghostscript.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/signals.h"

extern char **environ;

gs_limits gslimits;

namespace {

constexpr int FRAMEW = 1472, FRAMEH = 2016, ROWBYTES = FRAMEW / 8;
constexpr size_t PAGEBYTES = static_cast<size_t>(ROWBYTES) * FRAMEH;
constexpr size_t TEXTMAX = 64 * 1024; // of gs's messages kept for one page

// gs reads its input a block at a time and waits for a whole block (1024
// bytes with gs 10) before it runs what it holds, so whatever must run now
// (a page's showpage) is followed by comment lines that fill any block.
const std::string &padding() {
    static const std::string pad = [] {
        std::string line = "%" + std::string(1022, ' ') + "\n";
        std::string p;
        for (int i = 0; i < 16; ++i)
            p += line;
        return p;
    }();
    return pad;
}

// The one process: its id, its input (a pipe: gs reads a socket a byte a
// read), its messages (standard output and error together) and its pages.
struct gs_process {
    pid_t pid = -1;
    int in = -1, text = -1, pages = -1;
    std::string pending; // bytes of the page stream read ahead
    std::string messages;
} gs;

void closefd(int &fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void reap(bool kill_first) {
    if (gs.pid > 0) {
        if (kill_first)
            kill(gs.pid, SIGKILL);
        while (waitpid(gs.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    sigchild(-1);
    gs.pid = -1;
    closefd(gs.in);
    closefd(gs.text);
    closefd(gs.pages);
    gs.pending.clear();
    gs.messages.clear();
}

// A write to the input of a process that has died fails with EPIPE; the
// SIGPIPE it raises is held back and taken, so that it does not end the
// run as a closed output would.
ssize_t writeinput(const char *data, size_t n) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe, &old);
    ssize_t k = write(gs.in, data, n);
    const int err = errno;
    if (k < 0 && err == EPIPE) {
        const timespec zero = {0, 0};
        sigtimedwait(&pipe, nullptr, &zero);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return k;
}

void nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The errors the page program reported, one "NAME in COMMAND" each.
void takeerrors(std::vector<std::string> &errors) {
    const std::string tag = "%%[dvidot-error ";
    size_t at = 0;
    while ((at = gs.messages.find(tag, at)) != std::string::npos) {
        size_t end = gs.messages.find(']', at);
        if (end == std::string::npos)
            break;
        if (errors.size() < 20)
            errors.push_back(gs.messages.substr(at + tag.size(), end - at - tag.size()));
        at = end + 1;
    }
    gs.messages.clear();
}

// Ghostscript's own last words (an error outside any special, a fatal
// error), for the warning: the last line that says something.
std::string lastwords() {
    std::string m = gs.messages;
    size_t e = m.find_last_not_of(" \r\n");
    if (e == std::string::npos)
        return "";
    size_t b = m.find_last_of('\n', e);
    b = b == std::string::npos ? 0 : b + 1;
    std::string line = m.substr(b, e - b + 1);
    return line.size() > 200 ? line.substr(0, 200) : line;
}

// The PBM header "P4", blanks and comments, the width, the height, one
// blank; returns its length, 0 while incomplete, -1 when it is not ours.
long pbmheader(const std::string &s) {
    size_t i = 0;
    auto skip = [&] {
        for (;;) {
            while (i < s.size() && std::strchr(" \t\r\n", s[i]))
                ++i;
            if (i < s.size() && s[i] == '#') {
                while (i < s.size() && s[i] != '\n')
                    ++i;
                continue;
            }
            return;
        }
    };
    auto number = [&](long &v) {
        v = 0;
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 8)
            v = v * 10 + (s[i++] - '0');
        return i > start && i < s.size();
    };
    if (s.size() < 2)
        return 0;
    if (s[0] != 'P' || s[1] != '4')
        return -1;
    i = 2;
    long w = 0, h = 0;
    skip();
    if (i >= s.size() || !number(w))
        return s.size() > 4096 ? -1 : 0;
    skip();
    if (i >= s.size() || !number(h))
        return s.size() > 4096 ? -1 : 0;
    if (w != FRAMEW || h != FRAMEH)
        return -1;
    return static_cast<long>(i + 1);
}

// Writes out while reading the messages and, when page is given, the page
// stream up to one whole page; within the time bound.
bool exchange(const std::string &out, std::vector<uint8_t> *page, std::string &why) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(gslimits.seconds);
    size_t sent = 0;
    char buf[65536];
    for (;;) {
        if (sent == out.size() && !page)
            return true;
        if (page) {
            long head = pbmheader(gs.pending);
            if (head < 0) {
                why = "Ghostscript wrote something other than a page";
                return false;
            }
            if (head > 0 && gs.pending.size() >= head + PAGEBYTES) {
                page->assign(gs.pending.begin() + head, gs.pending.begin() + head + PAGEBYTES);
                gs.pending.erase(0, head + PAGEBYTES);
                return true;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) {
            why = "no page after " + std::to_string(gslimits.seconds) +
                  " seconds (the PostScript may loop)";
            return false;
        }
        pollfd fds[3] = {{gs.text, POLLIN, 0}, {gs.pages, POLLIN, 0}, {gs.in, POLLOUT, 0}};
        const nfds_t n = sent < out.size() ? 3 : 2;
        int r = poll(fds, n, static_cast<int>(left.count() > 1000 ? 1000 : left.count()));
        if (r < 0 && errno != EINTR) {
            why = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (r <= 0)
            continue;
        if (fds[0].revents) {
            ssize_t k = read(gs.text, buf, sizeof buf);
            if (k > 0 && gs.messages.size() < TEXTMAX)
                gs.messages.append(buf, static_cast<size_t>(k));
        }
        if (fds[1].revents) {
            ssize_t k = read(gs.pages, buf, sizeof buf);
            if (k == 0) {
                std::string words = lastwords();
                why = "Ghostscript ended" + (words.empty() ? "" : " (" + words + ")");
                return false;
            }
            if (k > 0)
                gs.pending.append(buf, static_cast<size_t>(k));
        }
        if (n == 3 && fds[2].revents) {
            ssize_t k = writeinput(out.data() + sent, out.size() - sent);
            if (k > 0) {
                sent += static_cast<size_t>(k);
            } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
                std::string words = lastwords();
                why = "Ghostscript ended" + (words.empty() ? "" : " (" + words + ")");
                return false;
            }
        }
    }
}

} // namespace

std::string findprogram(const char *name) {
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string dir = p.substr(start, end - start);
        start = end + 1;
        // Only absolute directories: a relative one would run whatever gs
        // lies in the directory of the document.
        if (dir.empty() || dir[0] != '/')
            continue;
        std::string cand = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat st;
        if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0)
            return cand;
    }
    return "";
}

bool runprogram(const std::vector<std::string> &args, std::string &out, size_t max) {
    out.clear();
    int fds[2];
    if (args.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> argv;
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
#if defined(__linux__)
    const pid_t parent = getpid();
#endif
    pid_t pid = fork();
    if (pid == 0) {
#if defined(__linux__)
        // The handler knows only gs: a run ended by a signal while kpsewhich
        // runs must not leave it behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
#endif
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(fds[1], 1);
        dup2(null, 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    char buf[4096];
    for (;;) {
        ssize_t k = read(fds[0], buf, sizeof buf);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        if (out.size() < max)
            out.append(buf, static_cast<size_t>(k) < max - out.size() ? static_cast<size_t>(k)
                                                                      : max - out.size());
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool gsrunning() { return gs.pid > 0; }

bool gsstart(const std::string &gspath, double res, std::string &why) {
    if (gs.pid > 0)
        reap(true);
    int in[2], text[2], pages[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(text, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(pages, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(text[0]), close(text[1]);
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
#if defined(F_SETPIPE_SZ)
    // Room for a whole page, so that gs writes it without waiting for the
    // driver to read each of its 4 KiB blocks; where the system refuses,
    // the pipe works as it is.
    fcntl(pages[1], F_SETPIPE_SZ, 512 * 1024);
#endif
    char resarg[64];
    std::snprintf(resarg, sizeof resarg, "-r%.4g", res);
    std::vector<std::string> args = {
        gspath, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE", "-dFIXEDMEDIA",
        // Colours to grey without colour management: dvips's
        // Black (CMYK 0 0 0 1) is then black, not a dark grey.
        "-dUseFastColor", "-sDEVICE=pbmraw", "-g1472x2016", resarg, "-sOutputFile=/dev/fd/3",
        // Standard input read as a file, a block at a time ("-" reads it a
        // byte a read); see padding.
        "-_"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // GS_OPTIONS would add switches to every run (-dNOSAFER among them):
    // the child gets the environment without it.
    std::vector<char *> envp;
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, "GS_OPTIONS=", 11) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);
    const long long memory = gslimits.memory;
    pid_t pid;
    {
        // The handler learns of the child before a signal can end the run.
        sigdefer hold;
        pid = fork();
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
#if defined(__linux__)
            prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            dup2(in[0], 0);
            dup2(text[1], 1);
            dup2(text[1], 2);
            dup2(pages[1], 3);
            for (int fd = 4; fd < 1024; ++fd)
                close(fd);
            struct rlimit lim = {static_cast<rlim_t>(memory), static_cast<rlim_t>(memory)};
            setrlimit(RLIMIT_AS, &lim);
            struct rlimit nocore = {0, 0};
            setrlimit(RLIMIT_CORE, &nocore);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (pid > 0)
            sigchild(pid);
    }
    close(in[0]), close(text[1]), close(pages[1]);
    if (pid < 0) {
        close(in[1]), close(text[0]), close(pages[0]);
        why = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    gs.pid = pid;
    gs.in = in[1];
    gs.text = text[0];
    gs.pages = pages[0];
    nonblocking(gs.in);
    nonblocking(gs.text);
    nonblocking(gs.pages);
    return true;
}

bool gssend(const std::string &code, std::vector<std::string> &errors, std::string &why) {
    if (gs.pid <= 0) {
        why = "Ghostscript is not running";
        return false;
    }
    // No padding: a page program always follows, and its padding makes gs
    // run this code too (16 KiB of comments for each of a document's ! specials
    // cost gs more reading than its pages).
    if (!exchange(code, nullptr, why)) {
        reap(true);
        return false;
    }
    takeerrors(errors);
    return true;
}

bool gsrender(const std::string &program, std::vector<uint8_t> &page,
              std::vector<std::string> &errors, std::string &why) {
    if (gs.pid <= 0) {
        why = "Ghostscript is not running";
        return false;
    }
    // A page left over from an earlier program means the process is out of
    // step with the pages (a program drew two).
    if (!gs.pending.empty()) {
        why = "Ghostscript drew more pages than it was given";
        reap(true);
        return false;
    }
    // The errors are reported on the text stream before the page; one more
    // look at it after the page takes those written last.
    const std::string sync = program + "(%%[dvidot-page]\\n)print flush\n" + padding();
    if (!exchange(sync, &page, why)) {
        takeerrors(errors);
        reap(true);
        return false;
    }
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(2);
    while (gs.messages.find("%%[dvidot-page]") == std::string::npos && clock::now() < deadline) {
        pollfd fd = {gs.text, POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char buf[4096];
            ssize_t k = read(gs.text, buf, sizeof buf);
            if (k <= 0)
                break;
            if (gs.messages.size() < TEXTMAX)
                gs.messages.append(buf, static_cast<size_t>(k));
        }
    }
    takeerrors(errors);
    return true;
}

void gsstop() {
    if (gs.pid <= 0)
        return;
    closefd(gs.in);
    // gs ends at the end of its input: its outputs close. One that does not
    // within a second is killed.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(1);
    bool textopen = true, pagesopen = true;
    char buf[65536];
    while ((textopen || pagesopen) && clock::now() < deadline) {
        pollfd fds[2] = {{textopen ? gs.text : -1, POLLIN, 0},
                         {pagesopen ? gs.pages : -1, POLLIN, 0}};
        if (poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        if (fds[0].revents && read(gs.text, buf, sizeof buf) == 0)
            textopen = false;
        if (fds[1].revents && read(gs.pages, buf, sizeof buf) == 0)
            pagesopen = false;
    }
    int status;
    if (!textopen && !pagesopen && waitpid(gs.pid, &status, 0) == gs.pid)
        gs.pid = -1;
    reap(true);
}
