#include "support/proc.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace proc {

outcome run(const std::vector<std::string> &argv, const std::string &dir,
            const std::map<std::string, std::optional<std::string>> &env) {
    outcome o;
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

    char tmpl[] = "/tmp/dvidot-proc-XXXXXX";
    int outfd = mkstemp(tmpl);
    if (outfd < 0)
        return o;
    unlink(tmpl);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outfd, 1);
    posix_spawn_file_actions_adddup2(&fa, outfd, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    lseek(outfd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(outfd, buf, sizeof buf)) > 0)
        o.output.append(buf, static_cast<size_t>(n));
    close(outfd);
    return o;
}

bool have(const std::string &program) {
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string cand = p.substr(start, end - start) + "/" + program;
        if (access(cand.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace proc
