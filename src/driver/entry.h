// The program entry: runs dvidot with the given command line and returns
// the exit code (0, or 1 after a fatal error or with no argument).
#pragma once

int dvidot_main(int argc, char **argv);
