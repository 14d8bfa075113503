#include "driver/settings.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

run_settings settings;
std::string progname;

std::string defaultfontdir(const std::string &system) {
    // A system directory the user cannot write would leave dvidot-mkfonts
    // unable to make what dvidot looks for there: such a user gets a
    // directory of their own, which dvidot-mkfonts creates.
    struct stat st;
    if (stat(system.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        access(system.c_str(), W_OK | X_OK) == 0)
        return system;
    // Only absolute directories: a relative one would move with the current
    // directory, and dvidot and dvidot-mkfonts may be run from different ones.
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        std::string d = xdg;
        return d + (d.back() == '/' ? "" : "/") + "dvidot/fonts/";
    }
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') {
        std::string d = home;
        return d + (d.back() == '/' ? "" : "/") + ".local/share/dvidot/fonts/";
    }
    return system;
}

run_settings defaultsettings() {
    run_settings s;
    s.dvihelp = DEFAULT_DVIHELP;
    s.texinputs = DEFAULT_TEXINPUTS;
    s.fontlist = DEFAULT_FONTLIST;
    // A variable that is set, even to "", replaces the default.
    if (const char *e = std::getenv("DVIHELP"))
        s.dvihelp = e;
    if (const char *e = std::getenv("TEXINPUTS"))
        s.texinputs = e;
    if (const char *e = std::getenv("TEXFONTS"))
        s.texfonts = e;
    else
        s.texfonts = defaultfontdir();
    if (const char *e = std::getenv("FONTLIST"))
        s.fontlist = e;
    // Not a switch: the design's set of switches is fixed.
    if (const char *e = std::getenv("DVIDOT_GRAPHICS"))
        s.graphics = std::string(e) != "off";
    return s;
}

void setdefaults() { settings = defaultsettings(); }
