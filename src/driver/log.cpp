/*
 * Keeps the one log handle, which is opened on demand, written line by line and read back after a
 * fatal error.
 */
#include "driver/log.h"

#include <cstdio>

#include "driver/diag.h"
#include "driver/settings.h"

std::string logname;

namespace {
FILE *logfp = nullptr;
}

bool createlog() {
    // True means only that nothing failed; callers ask logopen before they use logline, which does
    // not check the handle.
    if (!settings.logging || logfp || logname.empty())
        return true;
    // Opened for reading as well, since replaylog reads through this handle.
    logfp = std::fopen(logname.c_str(), "w+");
    opentrace(logfp, logname.c_str(), "w+");
    if (logfp) {
        conline(("[Log file [" + logname + "] created]").c_str());
        return true;
    }
    return false;
}

bool logopen() { return settings.logging && logfp && !logname.empty(); }

void logline(const char *text) {
    std::fputs(text, logfp);
    std::fputs("\r\n", logfp);
}

void replaylog() {
    if (!settings.logging || !logfp)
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
