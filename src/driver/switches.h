// Command-line switches.
#pragma once

// Applies one switch (text beginning with "-"); errors end the run.
void option(const char *sw);
// A dimension with a unit ("2.54cm", "-1in", ".5IN") in inches.
double inch(const char *text);
// Writes the banner (program version and printer) to the console.
void showbanner();
// Writes the banner and the usage text to the console.
void showusage();
