// Diagnostics: every subsystem reports through these routines.
// fatalmsg writes its report and unwinds to the program entry by throwing
// fatal_exit; the entry then runs the end-of-run steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr int MSGBUFSIZE = 1024;
extern char msgbuf[MSGBUFSIZE];

// Formats into msgbuf, bounded, and returns it.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
const char *
fmtmsg(const char *fmt, ...);

// Thrown by fatalmsg after the message is out; caught by the entry point.
// It carries the message (without the program name), for callers that
// report the reason themselves.
struct fatal_exit {
    std::string message;
    // The font file whose reader failed, when a font file's did: a caller
    // that makes fonts can make that one again.
    std::string fontfile{};
};

[[noreturn]] void fatalmsg(const char *msg);
void warnmsg(const char *msg);

// The TeX counters \count0..\count9 of the page being processed.
extern int32_t counters[10];
const char *pagecounters();

// Reports a file open when the trace bits ask for it; fp is null on failure.
void opentrace(const void *fp, const char *name, const char *mode);

// Set by fatalmsg: the exit code of the run.
extern int fatalflag;
// Back to the state at program start (tests run the driver in-process): no
// message, no counters, no fatal error, no log.
void resetdiag();

// The console: the standard error stream unless a test redirects it.
extern FILE *console;
// Writes text and then CR LF to the console.
void conline(const char *text);
// Writes text to the console without a line end.
void conwrite(const char *text);
