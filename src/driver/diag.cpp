/*
 * Formats messages, sends them to the console and the log, and ends the run on a fatal one.
 * Callers can build text with fmtmsg in the shared msgbuf; warnmsg and fatalmsg copy it first,
 * create the log if it is due, and add the TeX page counters. warnmsg returns, unless a log that
 * is due cannot be created, which makes the warning fatal.
 */
#include "driver/diag.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "driver/log.h"
#include "driver/settings.h"

char msgbuf[MSGBUFSIZE];
int32_t counters[10];
FILE *console = stderr;
int fatalflag = 0;

// Each call overwrites the previous result, so text that must last has to be copied. Longer text
// is cut to MSGBUFSIZE - 1 characters.
const char *fmtmsg(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msgbuf, sizeof msgbuf, fmt, ap);
    va_end(ap);
    return msgbuf;
}

// The console is unbuffered: each message goes out in one write, so that
// a document with thousands of warnings costs one system call each, and
// text on standard output keeps its place relative to it.
static void conout(const std::string &text) { std::fwrite(text.data(), 1, text.size(), console); }

void conwrite(const char *text) { std::fputs(text, console); }

void conline(const char *text) { conout(std::string(text) + "\r\n"); }

void opentrace(const void *fp, const char *name, const char *mode) {
    std::string line;
    if (fp && (settings.tracebits & TRACE_OPENOK))
        line = std::string("%Open [") + name + "] mode [" + mode + "]--[OK]";
    else if (!fp && (settings.tracebits & TRACE_OPENFAIL))
        line = std::string("%Open [") + name + "] mode [" + mode + "]--[FAILED]";
    if (!line.empty())
        conline(line.c_str());
}

// Shows the counters up to the last non-zero one, and the first in any case: 3, 0, 2 and then
// zeros give "3.0.2", all zeros give "0". The next call reuses the buffer.
const char *pagecounters() {
    static char text[10 * 12 + 10];
    int n = 0;
    for (int i = 1; i <= 9; ++i)
        if (counters[i] != 0)
            n = i;
    size_t len = 0;
    for (int i = 0; i <= n; ++i)
        len += static_cast<size_t>(std::snprintf(text + len, sizeof text - len, i ? ".%ld" : "%ld",
                                                 static_cast<long>(counters[i])));
    return text;
}

static std::string counterline() {
    return std::string("Current TeX page counters: [") + pagecounters() + "]";
}

void fatalmsg(const char *msg) {
    std::string text = msg; // msg may be msgbuf, which the steps below reuse
    // Only reported here: calling fatalmsg for it, as warnmsg does, would recurse.
    if (!createlog())
        conline(logfailure().c_str());
    std::string head = progname + ": FATAL--" + text;
    if (logopen()) {
        logline("");
        logline(head.c_str());
        logline(counterline().c_str());
    }
    conout("\r\n" + head + "\r\n" + counterline() + "\r\n\r\n");
    // Set before the throw, because endrun takes the exit code from it.
    fatalflag = 1;
    throw fatal_exit{text, {}};
}

void warnmsg(const char *msg) {
    std::string text = msg;
    createlog();
    if (logopen()) {
        logline("");
        logline(text.c_str());
        logline(counterline().c_str());
    } else if (settings.logging && !logname.empty()) {
        fatalmsg(logfailure().c_str());
    }
    std::string shown = "\r\n" + text + "\r\n";
    if (!logname.empty())
        shown += counterline() + "\r\n";
    conout(shown);
}

// Leaves console alone, so a redirection outlives the reset.
void resetdiag() {
    closelog();
    logname.clear();
    fatalflag = 0;
    std::memset(counters, 0, sizeof counters);
    msgbuf[0] = 0;
}
