/*
 * Keeps the one log stream of the run, from its late creation to its replay or close. createlog
 * opens it under logname, logopen guards logline, which writes without a check of its own, and
 * replaylog reads the same stream back.
 */
#include "driver/log.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "driver/diag.h"
#include "driver/settings.h"
#include "platform/safefiles.h"

std::string logname;

namespace {
FILE *logfp = nullptr;
const char *refused = nullptr; // why the last creation refused the name
} // namespace

// True also means that nothing was due, so callers ask logopen before they write.
bool createlog() {
    if (!settings.logging || logfp || logname.empty())
        return true;
    // Opened as the output is: a link planted at the name is not followed.
    const int fd = openforwrite(logname.c_str(), O_RDWR, &refused);
    logfp = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    // A failed fdopen does not take over the descriptor, so it is closed here.
    if (fd >= 0 && !logfp)
        ::close(fd);
    opentrace(logfp, logname.c_str(), "w+");
    if (logfp) {
        conline(("[Log file [" + logname + "] created]").c_str());
        return true;
    }
    return false;
}

std::string logfailure() {
    std::string text = "Cannot open log file [" + logname + "]";
    if (refused)
        text += std::string(": ") + refused;
    return text;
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
    // Going back to the start also lets the "w+" stream change from writing to reading.
    std::rewind(logfp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, logfp)) > 0)
        std::fwrite(buf, 1, n, console);
    std::fclose(logfp);
    // Keeps the closelog that follows in cleanexit from closing the stream twice.
    logfp = nullptr;
}

void closelog() {
    if (logfp)
        std::fclose(logfp);
    logfp = nullptr;
}
