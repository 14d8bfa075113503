// The log file NAME.err: created at the first message once a DVI file has
// named it, copied to the console after a fatal error. Internal to the
// driver (diag.cpp writes to it, the per-file run names it).
#pragma once

#include <string>

extern std::string logname; // empty until a DVI file is opened

// Creates the log when it is due (a DVI file has named it, -l has not turned
// logging off) and not open yet. False when the creation was due and failed.
bool createlog();
// The message for a log that could not be created: "Cannot open log file
// [NAME.err]", with the reason when the name was refused.
std::string logfailure();
// Whether the log is open: logline then writes to it.
bool logopen();
// Writes text and then CR LF to the log.
void logline(const char *text);
// Copies the log to the console and closes it (after a fatal error).
void replaylog();
// Closes the log file if it is open.
void closelog();
