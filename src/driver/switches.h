// Command-line switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Applies one switch (text beginning with "-"); errors end the run.
void option(const char *sw);
// A dimension with a unit ("2.54cm", "-1in", ".5IN") in inches.
double inch(const char *text);
// Writes the banner (program version and printer) to the console.
void showbanner();
// Writes the banner and the usage text to the console.
void showusage();
// The run magnification number that the value of -m asks for (a step from
// -15 to 15, half steps too, or a magnification number), moved to the
// nearest one the font search knows; when it is moved, the two lines dvidot
// warns with are added to warnings.
int32_t magnification(const char *arg, std::vector<std::string> &warnings);
