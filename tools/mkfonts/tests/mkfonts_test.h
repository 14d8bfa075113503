// What the end-to-end tests of dvidot-mkfonts share: the programs, a fixture
// directory per test, hand-made DVI files, stand-in tools on PATH, and
// dvidot's view of the fonts made.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/proc.h"
#include "testlib/dviwriter.h"
#include "testlib/textools.h"

namespace mkfonts_test {

namespace fs = std::filesystem;

using envchanges = std::map<std::string, std::optional<std::string>>;
// kpathsea reads TEXFONTS as its own search path: TeX runs without it.
inline const envchanges NOTEXFONTS = {{"TEXFONTS", std::nullopt}};

void writefile(const fs::path &p, const std::string &text, bool executable = false);
std::string readfile(const fs::path &p);

// A DVI file of one empty page whose postamble defines fonts.
std::string dvifile(const std::vector<testlib::dvifont> &fonts);

class Mkfonts : public ::testing::Test {
  protected:
    void SetUp() override;
    // tex, mf, gftopk and the TeX fonts are there.
    static bool texready();
    // Typesets a document in dir as a user would, with TEXFONTS unset; the
    // program is tex or latex.
    void typeset(const std::string &program, const std::vector<std::string> &args,
                 const std::string &dvi);
    // Writes name.tex in dir and typesets it with latex.
    void latex(const std::string &name, const std::string &text);
    // Runs dvidot-mkfonts in dir with TMPDIR set to dir (where transcripts
    // of failed fonts are kept); a sanitizer report fails the test.
    proc::outcome mkfonts(std::vector<std::string> args, const envchanges &env = {});
    // Stand-in programs on PATH in front of the real ones; each records its
    // command line in calls.log before doing what its body says.
    envchanges stubs(const std::map<std::string, std::string> &bodies);

    testlib::tempdir tmp;
    fs::path dir, fonts;
};

// The fonts dvidot opened for a DVI file, and everything it said about them.
struct lookup {
    proc::outcome result;
    std::vector<std::string> opened; // font files opened, in order
};

// Runs dvidot -d24 on dvi in dir; fontdir empty: no -e, TEXFONTS as env
// leaves it (unset unless env sets it).
lookup rundvidot(const fs::path &dir, const std::string &dvi, const std::string &fontdir,
                 const std::vector<std::string> &more = {}, const envchanges &env = {});

// Every font of the document found at its exact name in the first try: no
// failed open, no neighbour, no substitute, no blank font; files among those
// opened.
void expectexact(const lookup &l, const std::vector<std::string> &files);

// The lines of text.
std::vector<std::string> lines(const std::string &text);

} // namespace mkfonts_test
