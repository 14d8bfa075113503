// The scratch files XXXXXXXX.TMA..TMD are the page store's to overwrite and
// delete, so a run refuses, before it writes anything, a DVI or substitution
// file that is one of them under any name, and a scratch name with another
// link to its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "bitmap/bitmap.h"
#include "support/fonttest.h"

using namespace fonttest;
namespace fs = std::filesystem;

namespace {

// A complete document with a single rule and no font, so the run needs no font files and the
// expected refusal is not masked by a damaged input.
testlib::bytevector onepage() {
    testlib::dviwriter d;
    d.bop(1);
    d.down(65536 * 72 * 3);
    d.putrule(65536 * 20, 65536 * 100);
    d.eop();
    return d.finish();
}

// name is the file as the run was given it or derived it, and scratch is the scratch name it turns
// out to be. For a link the two differ, and the message must show both.
std::string refused(const std::string &what, const std::string &name, const char *scratch) {
    return "dviinit(): dvidot: " + what + " [" + name + "] is the scratch file [" + scratch +
           "], which the run overwrites";
}

TEST(ScratchNames, InputsThatAreScratchFilesAreRefused) {
    // The make functions capture dvi and sub by reference and run later, in the loop, so both must
    // outlive the table.
    const auto dvi = onepage();
    const std::string sub = "cmr10 -> cmr12\n";
    struct {
        const char *what;
        std::function<void()> make;
        std::vector<std::string> args;
        std::string fatal;
        std::vector<std::string> kept; // files that keep their contents
    } cases[] = {
        {"the DVI file by its scratch name",
         [&] { support::writefile(scratchnames[0], dvi); },
         {scratchnames[0]},
         refused("DVI file", scratchnames[0], scratchnames[0]),
         {scratchnames[0]}},
        {"a hard link of the DVI file",
         [&] {
             support::writefile("story.dvi", dvi);
             // Both names belong to one file and neither is a symbolic link, so comparing names or
             // resolving paths would not find the match.
             fs::create_hard_link("story.dvi", scratchnames[2]);
         },
         {"story.dvi"},
         refused("DVI file", "story.dvi", scratchnames[2]),
         {"story.dvi"}},
        {"a DVI file that links to a scratch name",
         [&] {
             support::writefile(scratchnames[1], dvi);
             // The link runs the other way here: the DVI name points at the scratch name, and the
             // message still reports story.dvi.
             fs::create_symlink(scratchnames[1], "story.dvi");
         },
         {"story.dvi"},
         refused("DVI file", "story.dvi", scratchnames[1]),
         {scratchnames[1]}},
        {"the second DVI file, which the first run's scratch files would cut",
         [&] {
             support::writefile("story.dvi", dvi);
             // The first document is harmless. The refusal must still come before it is printed,
             // as its page store would already have overwritten the second.
             support::writefile(scratchnames[3], dvi);
         },
         {"story.dvi", scratchnames[3]},
         refused("DVI file", scratchnames[3], scratchnames[3]),
         {scratchnames[3]}},
        {"-f naming a scratch file",
         [&] {
             support::writefile("story.dvi", dvi);
             support::writetext(scratchnames[1], sub);
         },
         {std::string("-f") + scratchnames[1], "story.dvi"},
         refused("substitution file", scratchnames[1], scratchnames[1]),
         {scratchnames[1]}},
        {"-f naming a scratch name that no file has yet",
         [&] { support::writefile("story.dvi", dvi); },
         {std::string("-f") + scratchnames[2], "story.dvi"},
         refused("substitution file", scratchnames[2], scratchnames[2]),
         {}},
        {"the DVI file's own substitution file, a link to a scratch file",
         [&] {
             support::writefile("story.dvi", dvi);
             support::writetext(scratchnames[0], sub);
             // No option names this file: it is found from the name story.dvi, and so the message
             // says story.sub.
             fs::create_symlink(scratchnames[0], "story.sub");
         },
         {"story.dvi"},
         refused("substitution file", "story.sub", scratchnames[0]),
         {scratchnames[0]}},
    };
    for (auto &c : cases) {
        // A fresh directory for each case, made before the files because their names are relative,
        // keeps the links of one case out of the next.
        support::workdir dir;
        c.make();
        std::map<std::string, std::vector<uint8_t>> before;
        // Read after make has run and before the run starts, so a refusal that comes after a
        // truncation is caught even though the file still exists.
        for (auto &k : c.kept)
            before[k] = support::readfile(k);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = harness::run(args);
        EXPECT_TRUE(hasfatal(r, c.fatal)) << c.what << "\n" << r.console;
        for (auto &k : c.kept)
            EXPECT_TRUE(support::readfile(k) == before[k]) << c.what << ": " << k;
        // Finding no output at all shows that the refusal came before any was opened; in the case
        // with two DVI files this covers the first one's output as well.
        for (const auto &e : fs::directory_iterator("."))
            EXPECT_NE(e.path().extension(), ".p18") << c.what;
    }
}

// A scratch name with another link to its file would be written through
// and its data left under the other name when the run deletes its own.
TEST(ScratchNames, AScratchNameWithOtherLinksIsRefused) {
    support::workdir dir;
    support::writefile("story.dvi", onepage());
    support::writetext("precious", "precious\n");
    // The second scratch name is taken, not the first, so the check has to cover more than the
    // file the store opens first.
    fs::create_hard_link("precious", scratchnames[1]);
    // The DVI file itself is acceptable here, so the refusal comes from creating the scratch files
    // and its message starts with swapbmap() instead of dviinit().
    auto r = harness::run({"-q", "story.dvi"});
    EXPECT_TRUE(hasfatal(r, std::string("swapbmap():  Cannot create scratch file [") +
                                scratchnames[1] + "]: it has other hard links"))
        << r.console;
    // The contents show that the file was not cut before its link count was looked at, and the
    // next check that the failed run did not delete a name it had refused.
    EXPECT_EQ(support::readtext("precious"), "precious\n");
    EXPECT_TRUE(fs::exists(scratchnames[1]));
    EXPECT_FALSE(fs::exists("story.p18")) << "the output was opened before the scratch files";
}

} // namespace
