// The log file and the end of the run; internal to the driver.
#pragma once

#include <string>

extern std::string logname; // empty until a DVI file is opened
extern int fatalflag;

// After a fatal error: copies the log to the console and closes it.
void replaylog();
// Closes the log file if it is open.
void closelog();
// Back to the state at program start (tests run the driver in-process).
void resetdiag();
