#include "driver/entry.h"

#include <string>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/dvifile.h"
#include "driver/log.h"
#include "driver/settings.h"
#include "driver/switches.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"

// Closes every file, deletes the scratch files, and gives the exit code.
static int cleanexit(int code) {
    freefonts();
    closedvifiles();
    closesubfile();
    closelog();
    closepagestore();
    return code;
}

// After a fatal error the console also gets the whole log of the run.
static int endrun() {
    if (fatalflag)
        replaylog();
    return cleanexit(fatalflag);
}

int dvidot_main(int argc, char **argv) {
    progname = argc > 0 && argv[0] ? argv[0] : "dvidot";
    resetdiag();
    setdefaults();
    resetgraphics();
    if (argc < 2) {
        showusage();
        return 1;
    }
    try {
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] == '-')
                option(argv[i]);
        if (!settings.silent)
            showbanner();
        if (settings.nranges == 0) {
            settings.pageranges[0] = {1, MAXPAGE, 1};
            settings.nranges = 1;
        } else {
            settings.postfonts = true;
        }
        // Pages visited from the last meet fonts before the pages that define
        // them (TeX defines each font in the page that first uses it), so the
        // fonts come from the postamble, as when pages are selected.
        if (settings.reverseorder)
            settings.postfonts = true;
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] != '-')
                refusescratchdvi(argv[i]);
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] != '-' && !dvifile(argv[i]))
                break;
    } catch (const fatal_exit &) {
    }
    return endrun();
}
