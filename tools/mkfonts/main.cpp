#include <cstdio>

#include "mkfonts.h"
#include "platform/safefiles.h"

int main(int argc, char **argv) {
    // A closed standard descriptor would go to the first file the run opens:
    // the progress lines would land in a font file.
    if (!holdstdfds()) {
        std::perror("dvidot-mkfonts: /dev/null");
        return 1;
    }
    return mkfonts_main(argc, argv);
}
