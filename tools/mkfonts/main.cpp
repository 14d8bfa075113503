/*
 * Hands the command line to mkfonts_main and returns its exit status.
 */
#include "mkfonts.h"

int main(int argc, char **argv) { return mkfonts_main(argc, argv); }
