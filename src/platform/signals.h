// A run ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE leaves what a fatal
// error leaves: the output cut back to its last whole page and no scratch
// file. The handler cannot reach the driver's objects (it may call only
// async-signal-safe functions), so the code that owns the output and the
// scratch files keeps it told, here, of what it would clean up.
#pragma once

#include <csignal>
#include <sys/types.h>

// Installs the handlers, each unless its signal was ignored when the program
// started (nohup, a background job), and ignores SIGXFSZ, so that a file-size
// limit becomes a write error the driver reports. After cleaning up, the
// handler restores the default action and raises the signal again: the
// process dies of it, and the shell sees that.
void installsignals();

// The printer output: its descriptor (-1: none) and its length at the end
// of the last whole page.
void sigoutput(int fd, off_t committed);

// Scratch file q (0..3): its descriptor (-1: none) and its name, which must
// outlive the registration. The handler deletes the name only while the lock
// on file 0 is this run's and the name still refers to the file it has open.
void sigscratch(int q, int fd, const char *name);

// The child process the run has running (-1: none): the handler kills it,
// so that no child outlives the run.
void sigchild(pid_t pid);

// Holds the handled signals back for a scope: a file created in it is known
// to the handler before a signal can end the run.
class sigdefer {
  public:
    sigdefer();
    ~sigdefer();
    sigdefer(const sigdefer &) = delete;
    sigdefer &operator=(const sigdefer &) = delete;

  private:
    sigset_t saved_;
};
