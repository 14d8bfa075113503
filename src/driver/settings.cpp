#include "driver/settings.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

run_settings settings;
std::string progname;

std::string defaultfontdir() {
    // A system directory the user cannot write would leave dvidot-mkfonts
    // unable to make what dvidot looks for there: such a user gets a
    // directory of their own, which dvidot-mkfonts creates.
    struct stat st;
    if (stat(DEFAULT_TEXFONTS, &st) == 0 && S_ISDIR(st.st_mode) &&
        access(DEFAULT_TEXFONTS, W_OK | X_OK) == 0)
        return DEFAULT_TEXFONTS;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        std::string d = xdg;
        return d + (d.back() == '/' ? "" : "/") + "dvidot/fonts/";
    }
    const char *home = std::getenv("HOME");
    if (home && home[0]) {
        std::string d = home;
        return d + (d.back() == '/' ? "" : "/") + ".local/share/dvidot/fonts/";
    }
    return DEFAULT_TEXFONTS;
}

void setdefaults() {
    settings = run_settings{};
    settings.dvihelp = DEFAULT_DVIHELP;
    settings.texinputs = DEFAULT_TEXINPUTS;
    settings.fontlist = DEFAULT_FONTLIST;
    // A variable that is set, even to "", replaces the default.
    if (const char *e = std::getenv("DVIHELP"))
        settings.dvihelp = e;
    if (const char *e = std::getenv("TEXINPUTS"))
        settings.texinputs = e;
    if (const char *e = std::getenv("TEXFONTS"))
        settings.texfonts = e;
    else
        settings.texfonts = defaultfontdir();
    if (const char *e = std::getenv("FONTLIST"))
        settings.fontlist = e;
}
