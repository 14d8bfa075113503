// Runs the dvidot-preview program itself and reads its PNGs back with libpng.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "p18test_streams.h"
#include "support/files.h"
#include "support/png.h"
#include "support/proc.h"
#include "support/tempdir.h"

using namespace p18test;
namespace fs = std::filesystem;

namespace {

using image = support::greyimage;

// GoogleTest builds a new fixture object for each test, so each starts with its own dir. A test
// puts its input there with write, starts the program with run, then checks the exit code, the two
// output streams and the files left in dir.
class PreviewCli : public ::testing::Test {
  protected:
    fs::path write(const std::string &name, const std::string &bytes) {
        const fs::path path = dir / name;
        support::writetext(path, bytes);
        return path;
    }

    // The real program, spawned without a shell.
    proc::outcome run(const std::vector<std::string> &args) {
        // The program's path has to come first, as argv[0]; the test's arguments follow in their
        // given order.
        std::vector<std::string> argv = {DVIDOT_PREVIEW_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        // Passing dir here lets tests use bare names such as "paper". The streams stay apart
        // because tests compare r.output and r.errors separately, some of them to the last byte.
        return proc::run(argv, dir.path().string(), {}, proc::streams::apart);
    }

    static image readpng(const fs::path &path) {
        image img = support::readpng(path);
        // ADD_FAILURE works in a function that returns a value, where ASSERT_* would not compile.
        // It doesn't stop the test, so callers assert the size before they look at pixels.
        if (!img.error.empty())
            ADD_FAILURE() << img.error;
        return img;
    }

    std::vector<std::string> filesindir() const { return support::entries(dir.path()); }

    support::tempdir dir{"dvidot-preview-test"};
};

// Page 1: ink at columns 0 and 40 of the top band and at the right edge of
// the bottom row; page 2: blank.
std::string twopages() {
    // A space moves 18 columns here, so the second segment starts at 1 + 2 * 18 = 37. Its three
    // blank columns put the ink at column 40.
    const std::string top = bitimage({inkcolumn}) + spaces(2) +
                            bitimage({blankcolumn, blankcolumn, blankcolumn, inkcolumn}) + crlf;
    // A full line of 1472 columns needs both count bytes: 1472 = 5 * 256 + 192, so nL is 192 and
    // nH is 5.
    std::vector<column> last(1472, blankcolumn);
    // Bit 0 of byte 2 is the lowest of the 24 pins. In the last band, which starts at row 83 * 24
    // = 1992, that is row 2015.
    last.back() = {0, 0, 0x01};
    // The top line, 82 blank ones and the last line make 84 bands of 24 rows, 2016 in all.
    // Changing the 82 shifts the heights and rows expected below.
    return page(top + blanklines(82) + bitimage(last) + crlf) + blankpage;
}

} // namespace

TEST_F(PreviewCli, WritesOnePngPerPage) {
    const fs::path input = write("doc.p18", twopages());
    const proc::outcome r = run({input.string()});
    ASSERT_EQ(r.code, 0) << r.errors;
    // The whole listing is compared, so a leftover temporary file would fail too. The names are in
    // byte order, where "-" sorts before ".".
    EXPECT_EQ(filesindir(), (std::vector<std::string>{"doc-1.png", "doc-2.png", "doc.p18"}));

    const image one = readpng(dir / "doc-1.png");
    ASSERT_EQ(one.width, 1472);
    ASSERT_EQ(one.height, 2016);
    int black = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x)
            black += one.black(x, y);
    // Two full columns of 24 dots and the single corner dot; the exact count also catches stray
    // ink.
    EXPECT_EQ(black, 24 + 24 + 1);
    EXPECT_TRUE(one.black(0, 0));
    EXPECT_TRUE(one.black(40, 23));
    EXPECT_FALSE(one.black(39, 0));
    EXPECT_TRUE(one.black(1471, 2015));

    const image two = readpng(dir / "doc-2.png");
    ASSERT_EQ(two.width, 1472);
    EXPECT_EQ(std::count_if(two.grey.begin(), two.grey.end(), [](png_byte v) { return v < 128; }),
              0);
}

TEST_F(PreviewCli, ScaleMarksACellWithAnyInk) {
    const fs::path input = write("doc.p18", twopages());
    const proc::outcome r = run({"--scale", "5", "-o", (dir / "small").string(), input.string()});
    ASSERT_EQ(r.code, 0) << r.errors;
    const image img = readpng(dir / "small-1.png");
    // The last, partial cells still count: 1472 / 5 and 2016 / 5 round up.
    ASSERT_EQ(img.width, 295);
    ASSERT_EQ(img.height, 404);
    EXPECT_TRUE(img.black(0, 0));
    // Cell row 4 covers rows 20 to 24 and has ink only down to row 23; cell row 5 starts at row
    // 25, below the ink.
    EXPECT_TRUE(img.black(0, 4));
    EXPECT_FALSE(img.black(0, 5));
    EXPECT_TRUE(img.black(8, 0)); // column 40
    EXPECT_FALSE(img.black(7, 0));
    // This corner cell holds just columns 1470 and 1471 of row 2015, and a single dot blackens it.
    EXPECT_TRUE(img.black(294, 403)); // column 1471, row 2015 from the top
}

TEST_F(PreviewCli, ADecodeErrorLeavesNoPngForTheFailingPage) {
    const std::string good = twopages();
    const fs::path input = write("bad.p18", good + pagestart + "A");
    const proc::outcome r = run({input.string()});
    EXPECT_EQ(r.code, 1);
    // The third page starts at good.size() and its ESC "3" 24 takes three bytes, so the "A" is at
    // offset good.size() + 3.
    EXPECT_EQ(r.errors, "dvidot-preview: " + input.string() + ": offset " +
                            std::to_string(good.size() + 3) +
                            ": unexpected byte 0x41 (expected ESC, space or CR in a line)\n");
    // Pages finished before the error keep their PNGs; the failing one leaves neither a PNG nor a
    // .part file.
    EXPECT_TRUE(fs::exists(dir / "bad-2.png"));
    EXPECT_FALSE(fs::exists(dir / "bad-3.png"));
    EXPECT_FALSE(fs::exists(dir / "bad-3.png.part"));
}

TEST_F(PreviewCli, InfoReportsEachPageAndWritesNoPng) {
    const fs::path input = write("doc.p18", twopages());
    const proc::outcome r = run({"--info", input.string()});
    ASSERT_EQ(r.code, 0) << r.errors;
    // Page 1's length is also the offset at which page 2 starts, so the expected text uses it
    // twice.
    const std::string firstpagebytes = std::to_string(twopages().size() - blankpage.size());
    EXPECT_EQ(r.output, "page 1: 84 bands, 3 segments, 2 spaces, " + firstpagebytes +
                            " bytes at offset 0, ink x 0..1471, y 0..2015 (rows 2015..0)\n"
                            "page 2: 1 band, 0 segments, 0 spaces, 8 bytes at offset " +
                            firstpagebytes + ", no ink\n" + input.string() + ": 2 pages, " +
                            std::to_string(twopages().size()) + " bytes\n");
    EXPECT_FALSE(fs::exists(dir / "doc-1.png"));
}

TEST_F(PreviewCli, UsageErrorsExitTwo) {
    // The input is a valid stream, so exit code 2 can come only from the arguments.
    const std::string input = write("doc.p18", blankpage).string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--scale", "0", input},
        {"--scale", "x", input},
        {"--scale=65", input},
        {"--scale"},
        {"-o"},
        {"--frobnicate", input},
        {input, input},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const proc::outcome r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.errors.find("usage: dvidot-preview FILE[.p18]"), std::string::npos) << r.errors;
    }
    EXPECT_FALSE(fs::exists(dir / "doc-1.png"));
}

TEST_F(PreviewCli, UnreadableFileExitsOne) {
    const proc::outcome r = run({(dir / "missing.p18").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.errors.find("missing.p18: No such file or directory"), std::string::npos)
        << r.errors;
}

// As dvidot takes "paper" for paper.dvi, the preview takes it for paper.p18;
// a name with an extension is taken as it is.
TEST_F(PreviewCli, ANameWithoutExtensionGetsP18) {
    write("paper.p18", blankpage);
    // With both files present, success shows that paper.p18 was chosen, as this text would not
    // decode.
    write("paper", "not a stream");
    proc::outcome r = run({"paper"});
    EXPECT_EQ(r.code, 0) << r.errors;
    EXPECT_TRUE(fs::exists(dir / "paper-1.png"));
    // A trailing dot counts as an extension, so "paper." is looked up unchanged and not found,
    // although paper.p18 exists.
    r = run({"paper.", "-o", "dot"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.errors.find("paper.: No such file or directory"), std::string::npos) << r.errors;
}

// A DVI file given by mistake is named as one, not decoded as a damaged stream.
TEST_F(PreviewCli, ADviFileIsToldToGoThroughDvidot) {
    write("paper.dvi", std::string("\xf7\x02\x01\x83\x92\xc0\x1c\x3b", 8));
    const proc::outcome r = run({"paper.dvi"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.errors,
              "dvidot-preview: paper.dvi: this is a DVI file; print it with dvidot first\n");
    EXPECT_FALSE(fs::exists(dir / "paper-1.png"));
}
