// dvidot-mkfonts: makes the PK (and GF) files that dvidot will look for
// when it prints the given DVI files, from virtual fonts, Metafont sources
// and Type 1 fonts.
#pragma once

// The whole program; returns the exit status (0 every font present or made,
// 1 some font or file failed, 2 wrong usage).
int mkfonts_main(int argc, char **argv);
