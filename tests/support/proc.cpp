/*
 * Starts a program with its output directed to unlinked temporary files, then reaps it and reports
 * how it ended. Files rather than pipes mean that a child with much output never blocks waiting
 * for the parent to read. The constructor prepares environment and arguments, then uses
 * posix_spawnp, or fork and execve when another user is asked for. Once done_ is set, by a failed
 * start or by the first wait(), later calls answer from it and waitpid is not called again.
 */
#include "support/proc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace proc {

// A file the child writes into, unlinked at once, read back after it ends.
struct child::capture {
    int fd = -1;
    capture() {
        char tmpl[] = "/tmp/dvidot-proc-XXXXXX";
        fd = mkstemp(tmpl);
        if (fd >= 0)
            unlink(tmpl);
    }
    ~capture() {
        if (fd >= 0)
            close(fd);
    }
    std::string text() const {
        std::string s;
        lseek(fd, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        // An interrupted read is retried; end of file or another error ends the loop.
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                s.append(buf, static_cast<size_t>(n));
        return s;
    }
};

child::child(const std::vector<std::string> &argv, const std::string &dir,
             const std::map<std::string, std::optional<std::string>> &env, streams how,
             const launch &with)
    : name_(argv.empty() ? std::string() : argv[0]), how_(how), out_(std::make_unique<capture>()),
      err_(std::make_unique<capture>()) {
    if (argv.empty()) {
        done_ = outcome{};
        return;
    }
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        // Splits at the first '=', so A=b=c gives the name A and the value b=c.
        const char *eq = std::strchr(*e, '=');
        if (eq)
            vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (auto &[k, v] : env) {
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    }
    // envp and args hold pointers into these strings, so each store is complete before its
    // pointers are taken and lives until the child is started.
    std::vector<std::string> envstore;
    for (auto &[k, v] : vars)
        envstore.push_back(k + "=" + v);
    std::vector<char *> envp, args;
    for (auto &s : envstore)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argstore = argv;
    for (auto &s : argstore)
        args.push_back(s.data());
    args.push_back(nullptr);

    // When together, descriptors 1 and 2 share one open file and its offset, so the two streams
    // follow each other in the order written.
    const int outfd = out_->fd, errfd = how == streams::apart ? err_->fd : out_->fd;
    if (outfd < 0 || errfd < 0) {
        done_ = outcome{};
        return;
    }
    int rc = 0;
    if (with.user) {
        // posix_spawn cannot change the user, so this child is forked; it
        // calls only what is safe between fork and exec.
        std::string path = argv[0];
        // execve does not search PATH, and the search allocates memory, so it is done before the
        // fork.
        if (path.find('/') == std::string::npos)
            path = find(path).value_or(path);
        const int nulfd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const uid_t uid = *with.user;
        pid_ = fork();
        if (pid_ == 0) {
            if (dup2(nulfd, 0) < 0 || dup2(outfd, 1) < 0 || dup2(errfd, 2) < 0)
                _exit(127);
            // Closing comes after the redirections, which would otherwise open these descriptors
            // again.
            for (int fd : with.closed)
                close(fd);
            // Groups and group id are changed while still root; after setuid the process could no
            // longer do so.
            if (chdir(dir.c_str()) != 0 || setgroups(0, nullptr) != 0 || setgid(uid) != 0 ||
                setuid(uid) != 0)
                _exit(127);
            execve(path.c_str(), args.data(), envp.data());
            // _exit leaves the stdio buffers copied from the parent unflushed, so their text is
            // not written twice.
            _exit(127);
        }
        rc = pid_ < 0 ? errno : 0;
        if (nulfd >= 0)
            close(nulfd);
    } else {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, outfd, 1);
        posix_spawn_file_actions_adddup2(&fa, errfd, 2);
        for (int fd : with.closed)
            posix_spawn_file_actions_addclose(&fa, fd);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        // Returns the error number itself, which is why the fork branch copies errno into rc to
        // match.
        rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
    }
    if (rc != 0) {
        pid_ = -1;
        done_ = outcome{};
        done_->output = "cannot run " + argv[0] + ": " + std::strerror(rc);
    }
}

// Reaps the child so that no zombie remains; this blocks until it ends.
child::~child() { wait(); }

std::string child::outputsofar() const { return done_ ? done_->output : out_->text(); }

outcome child::wait() {
    if (done_)
        return *done_;
    outcome o;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child that cannot be waited for has no exit status to report: code
    // stays -1.
    const int waiterror = waited < 0 ? errno : 0;
    // An exit with status 3 gives code 3 and signal 0; a death by SIGKILL leaves code at -1 and
    // sets signal to 9.
    if (waited >= 0 && WIFEXITED(status))
        o.code = WEXITSTATUS(status);
    else if (waited >= 0 && WIFSIGNALED(status))
        o.signal = WTERMSIG(status);
    o.output = out_->text();
    if (waiterror)
        o.output += "cannot wait for " + name_ + ": " + std::strerror(waiterror) + "\n";
    if (how_ == streams::apart)
        o.errors = err_->text();
    done_ = o;
    return o;
}

outcome run(const std::vector<std::string> &argv, const std::string &dir,
            const std::map<std::string, std::optional<std::string>> &env, streams how,
            const launch &with) {
    return child(argv, dir, env, how, with).wait();
}

std::optional<std::filesystem::path> find(const std::string &program) {
    const char *path = std::getenv("PATH");
    if (!path || program.empty() || program.find('/') != std::string::npos)
        return std::nullopt;
    const std::string p = path;
    // For /bin::/usr/bin the pieces start at 0, 5 and 6; the one at 5 is empty and skipped, and
    // after the last, start is 15, past the length of 14.
    for (size_t start = 0; start <= p.size();) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        if (end > start) {
            const std::filesystem::path cand =
                std::filesystem::path(p.substr(start, end - start)) / program;
            // access also grants X_OK for a searchable directory, hence the test for a regular
            // file.
            if (access(cand.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(cand))
                return cand;
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool have(const std::string &program) { return find(program).has_value(); }

bool lockwaiter(ino_t ino) {
    std::ifstream in("/proc/locks");
    // The colon before and the space after make the whole number match, so inode 12 is not found
    // in 112 or 123.
    const std::string inode = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(in, line);)
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

} // namespace proc
