#include "support/proc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace proc {

namespace {
// A file the child writes into, unlinked at once, read back after it ends.
struct capture {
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
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                s.append(buf, static_cast<size_t>(n));
        return s;
    }
};
} // namespace

outcome run(const std::vector<std::string> &argv, const std::string &dir,
            const std::map<std::string, std::optional<std::string>> &env, streams how) {
    outcome o;
    if (argv.empty())
        return o;
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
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

    capture out, err;
    if (out.fd < 0 || err.fd < 0)
        return o;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, how == streams::apart ? err.fd : out.fd, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        o.output = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return o;
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child that cannot be waited for has no exit status to report: code
    // stays -1.
    const int waiterror = waited < 0 ? errno : 0;
    if (waited >= 0 && WIFEXITED(status))
        o.code = WEXITSTATUS(status);
    else if (waited >= 0 && WIFSIGNALED(status))
        o.signal = WTERMSIG(status);
    o.output = out.text();
    if (waiterror)
        o.output += "cannot wait for " + argv[0] + ": " + std::strerror(waiterror) + "\n";
    if (how == streams::apart)
        o.errors = err.text();
    return o;
}

std::optional<std::filesystem::path> find(const std::string &program) {
    const char *path = std::getenv("PATH");
    if (!path || program.empty() || program.find('/') != std::string::npos)
        return std::nullopt;
    const std::string p = path;
    for (size_t start = 0; start <= p.size();) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        if (end > start) {
            const std::filesystem::path cand =
                std::filesystem::path(p.substr(start, end - start)) / program;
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
    const std::string inode = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(in, line);)
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

} // namespace proc
