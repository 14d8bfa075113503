#include "driver/settings.h"

#include <cstdlib>

run_settings settings;
std::string progname;

void setdefaults() {
    settings = run_settings{};
    settings.dvihelp = DEFAULT_DVIHELP;
    settings.texinputs = DEFAULT_TEXINPUTS;
    settings.texfonts = DEFAULT_TEXFONTS;
    settings.fontlist = DEFAULT_FONTLIST;
    // A variable that is set, even to "", replaces the default.
    if (const char *e = std::getenv("DVIHELP"))
        settings.dvihelp = e;
    if (const char *e = std::getenv("TEXINPUTS"))
        settings.texinputs = e;
    if (const char *e = std::getenv("TEXFONTS"))
        settings.texfonts = e;
    if (const char *e = std::getenv("FONTLIST"))
        settings.fontlist = e;
}
