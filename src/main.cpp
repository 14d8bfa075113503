/*
 * Hands the command line to dvidot_main and returns its result as exit status.
 */
#include "driver/entry.h"

int main(int argc, char **argv) { return dvidot_main(argc, argv); }
