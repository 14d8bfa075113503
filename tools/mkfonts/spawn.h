// Starting the TeX tools as child processes: no shell, standard input from
// /dev/null, standard output and error into one file, TEXFONTS removed from
// the environment, and a time limit.
#pragma once

#include <string>
#include <vector>

struct spawn_result {
    bool started = false;     // false: the program could not be run at all
    bool timedout = false;    // killed after the time limit
    bool interrupted = false; // killed because this program got a signal to stop
    int exitcode = -1;        // exit code when it ended by itself
    int termsig = 0;          // signal that ended it, 0 when none
    std::string error;        // why it could not be started
};

// Runs argv[0], looked up on PATH, in directory dir, with both output
// streams appended to outpath. Kills the child's process group once
// timeout_s seconds have passed. setenv holds "NAME=value" strings that
// replace or add variables of the child's environment.
spawn_result runprog(const std::vector<std::string> &argv, const std::string &dir,
                     const std::string &outpath, int timeout_s,
                     const std::vector<std::string> &setenv = {});

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE stop a running child instead of
// leaving it behind; interrupted() tells the caller to give up, and
// interruption() which signal came first (0 when none).
void catchinterrupts();
bool interrupted();
int interruption();
