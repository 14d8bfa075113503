#include "driver/entry.h"
#include "platform/signals.h"

int main(int argc, char **argv) {
    installsignals();
    return dvidot_main(argc, argv);
}
