#include <cstdio>

#include "driver/entry.h"
#include "platform/safefiles.h"
#include "platform/signals.h"

int main(int argc, char **argv) {
    // A closed standard descriptor would go to the first file the run opens,
    // and the console text would land in the output.
    if (!holdstdfds()) {
        std::perror("dvidot: /dev/null");
        return 1;
    }
    installsignals();
    return dvidot_main(argc, argv);
}
