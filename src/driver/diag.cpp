#include "driver/diag.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "driver/log.h"
#include "driver/settings.h"

char msgbuf[MSGBUFSIZE];
int32_t counters[10];
FILE *console = stderr;
std::string logname;
int fatalflag = 0;

static FILE *logfp = nullptr;

const char *fmtmsg(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msgbuf, sizeof msgbuf, fmt, ap);
    va_end(ap);
    return msgbuf;
}

void context(const char *text) { std::fputs(text, console); }

void conline(const char *text) {
    std::fputs(text, console);
    std::fputs("\r\n", console);
}

static void logline(const char *text) {
    std::fputs(text, logfp);
    std::fputs("\r\n", logfp);
}

void opentrace(const void *fp, const char *name, const char *mode) {
    std::string line;
    if (fp && (settings.tracebits & TRACE_OPENOK))
        line = std::string("%Open [") + name + "] mode [" + mode + "]--[OK]";
    else if (!fp && (settings.tracebits & TRACE_OPENFAIL))
        line = std::string("%Open [") + name + "] mode [" + mode + "]--[FAILED]";
    if (!line.empty())
        conline(line.c_str());
}

// Creates the log at the first message once a DVI file has named it.
// Returns false when the creation was due and failed.
static bool createlog() {
    if (!settings.logging || logfp || logname.empty())
        return true;
    logfp = std::fopen(logname.c_str(), "w+");
    opentrace(logfp, logname.c_str(), "w+");
    if (logfp) {
        conline(("[Log file [" + logname + "] created]").c_str());
        return true;
    }
    return false;
}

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
    if (!createlog())
        conline(("Cannot open log file [" + logname + "]").c_str());
    std::string head = progname + ": FATAL--" + text;
    if (settings.logging && logfp && !logname.empty()) {
        logline("");
        logline(head.c_str());
        logline(counterline().c_str());
    }
    conline("");
    conline(head.c_str());
    conline(counterline().c_str());
    conline("");
    fatalflag = 1;
    throw fatal_exit{text};
}

void warnmsg(const char *msg) {
    std::string text = msg;
    createlog();
    if (settings.logging && logfp && !logname.empty()) {
        logline("");
        logline(text.c_str());
        logline(counterline().c_str());
    }
    if (settings.logging && !logfp && !logname.empty())
        fatalmsg(fmtmsg("Cannot open log file [%s]", logname.c_str()));
    conline("");
    conline(text.c_str());
    if (!logname.empty())
        conline(counterline().c_str());
}

void replaylog() {
    if (!fatalflag || !settings.logging || !logfp)
        return;
    std::fflush(logfp);
    std::rewind(logfp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, logfp)) > 0)
        std::fwrite(buf, 1, n, console);
    std::fclose(logfp);
    logfp = nullptr;
}

void closelog() {
    if (logfp)
        std::fclose(logfp);
    logfp = nullptr;
}

void resetdiag() {
    closelog();
    logname.clear();
    fatalflag = 0;
    std::memset(counters, 0, sizeof counters);
    msgbuf[0] = 0;
}
