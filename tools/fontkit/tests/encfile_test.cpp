// The encoding file reader on the layouts PostScript allows, on damaged
// arrays, and on every encoding file installed, against Ghostscript's
// reading of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "fontkit/encfile.h"
#include "support/files.h"
#include "testlib/textools.h"

namespace {

// Glyph names g<first> .. g<first + n - 1>, each written as sep + "/g" + i.
std::string glyphs(int n, const std::string &sep = " ", int first = 0) {
    std::string s;
    // The run can be made in pieces: glyphs(128) gives g0..g127 and glyphs(128, " ", 128) gives
    // g128..g255, together the 256 names of an encoding. With an empty sep the names touch, as in
    // "/g0/g1".
    for (int i = first; i < first + n; ++i)
        s += sep + "/g" + std::to_string(i);
    return s;
}

TEST(EncFile, LayoutsGiveThe256Names) {
    // In the case with comments, "/x /y" stands inside a comment: taken as names, the two would
    // make 258. Its "%no blank before" touches /g255, so a % has to end a name as a blank does.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"one line", "/E [" + glyphs(256) + " ] def"},
        {"glued names", "/E[" + glyphs(256, "") + "]def\n"},
        {"a name a line, CR LF", "/E\r\n[\r\n" + glyphs(256, "\r\n") + "\r\n] def\r\n"},
        {"tabs, form feeds, CRs alone", "\t/E\f[" + glyphs(256, "\r\t") + "\f]\tdef"},
        {"comments everywhere", "% LIGKERN a b =: c ;\n/E % the name\n[ % open\n" + glyphs(128) +
                                    " % half of them /x /y\n" + glyphs(128, " ", 128) +
                                    "%no blank before\n] % close\ndef % end"},
        {"readonly def", "/E [" + glyphs(256) + "] readonly def"},
        {"comment at the very end, no line end", "/E [" + glyphs(256) + "] def %"},
    };
    for (const auto &[what, text] : cases) {
        // Declared inside the loop, so that names left by one layout cannot make the next one
        // pass.
        std::vector<std::string> names;
        std::string err;
        ASSERT_TRUE(fontkit::parseenc(text, names, err)) << what << ": " << err;
        // This has to stop the test, because names[255] below is out of range in a shorter vector.
        ASSERT_EQ(names.size(), 256u) << what;
        EXPECT_EQ(names[1], "g1") << what;
        EXPECT_EQ(names[255], "g255") << what;
    }
    // ".notdef" and names with dots, digits and underscores are names like any other.
    std::vector<std::string> names;
    std::string err;
    // Four special names and the g0..g251 of glyphs(252) make up 256, so the count is right and
    // the spelling of the names is what is tested.
    ASSERT_TRUE(
        fontkit::parseenc("/E[/.notdef/a.sc/uni00A0/f_f_i" + glyphs(252) + "]def", names, err))
        << err;
    EXPECT_EQ(names[0], ".notdef");
    EXPECT_EQ(names[1], "a.sc");
    EXPECT_EQ(names[2], "uni00A0");
    EXPECT_EQ(names[3], "f_f_i");
}

TEST(EncFile, DamagedFilesAreRefusedWithAMessage) {
    const std::vector<std::pair<std::string, const char *>> cases = {
        {"", "begins with the encoding's name (/Name), not the end of the file"},
        {"% only a comment\n", "not the end of the file"},
        {"[" + glyphs(256) + "] def", "line 1: an encoding file begins with"},
        {"/ [" + glyphs(256) + "] def", "begins with the encoding's name"},
        {"/E def", "'[' expected after the encoding's name, not 'def'"},
        {"/E\n/F [" + glyphs(256) + "] def", "line 2: '[' expected"},
        {"/E [" + glyphs(255) + "] def", "255 glyph names, not 256"},
        {"/E [\n" + glyphs(256, "\n") + "\n/extra ] def", "line 259: more than 256 glyph names"},
        {"/E [" + glyphs(256), "the array has no ']' (256 glyph names read)"},
        {"/E [" + glyphs(256) + "]", "'def' expected after the array, not the end"},
        {"/E [" + glyphs(256) + "] readonly", "'def' expected"},
        {"/E [" + glyphs(256) + "] put", "'def' expected after the array, not 'put'"},
        {"/E [" + glyphs(256) + "] def /F", "'/F' after 'def'"},
        {"/E [" + glyphs(256) + "] def def", "'def' after 'def'"},
        {"/E [128{/.notdef}repeat" + glyphs(128) + "] def", "'128' in the array"},
        {"/E [" + glyphs(10) + " { " + glyphs(246) + "] def", "'{' in the array"},
        {"/E [" + glyphs(10) + " (a) " + glyphs(245) + "] def", "'(' in the array"},
        {"/E [" + glyphs(10) + " a " + glyphs(245) + "] def", "'a' in the array"},
        {"/E [" + glyphs(10) + " //x " + glyphs(245) + "] def", "an empty glyph name"},
        {"/E [" + glyphs(10) + " /" + std::string(128, 'n') + glyphs(245) + "] def",
         "a glyph name longer than 127"},
        {"/" + std::string(128, 'n') + " [" + glyphs(256) + "] def",
         "the encoding's name is longer than 127"},
        {"/E [\n/g\xe9" + glyphs(255) + "] def", "line 2: byte 0xe9 in a name"},
        {"/E [/g\x01" + glyphs(255) + "] def", "byte 0x01 in a name"},
        {"/E [" + glyphs(256) + "] def\n%" + std::string(1 << 20, 'x'), "larger than 1 MB"},
    };
    for (const auto &[text, message] : cases) {
        // The vector starts out filled because parseenc must empty it on failure; with an empty
        // one the last check of the loop would hold even if parseenc never touched it.
        std::vector<std::string> names = {"stale"};
        std::string err;
        EXPECT_FALSE(fontkit::parseenc(text, names, err)) << message;
        EXPECT_NE(err.find(message), std::string::npos) << message << ": [" << err << "]";
        EXPECT_TRUE(names.empty()) << message;
    }
    // Bytes outside names, in comments, are text like any other.
    std::vector<std::string> names;
    std::string err;
    EXPECT_TRUE(fontkit::parseenc("% \xc3\xa9t\xe9\x01\n/E [" + glyphs(256) + "] def", names, err))
        << err;
}

// A PostScript string holding a path.
std::string psstring(const std::string &s) {
    std::string out = "(";
    for (char c : s) {
        // Parentheses delimit a PostScript string and a backslash escapes in it, so a path such as
        // a(b must go out as (a\(b) or the string would not end where the path does.
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

// Every installed encoding file (as kpathsea finds them) against Ghostscript, which runs each
// with "def" made to print the array it is given: where Ghostscript reads the file, ours gives
// its 256 names; where Ghostscript stops with an error, ours refuses the file too, and the file
// is reported as damaged in the installation, not failed. dvips-all.enc is no encoding file: it
// holds the encodings of many bitmap fonts, each a "name:" and an array built with
// "N{/.notdef}repeat".
TEST(EncFile, InstalledFilesGiveGhostscriptsNames) {
    const auto files = testlib::installedfiles("$ENCFONTS", ".enc");
    if (files.empty())
        GTEST_SKIP() << "kpsewhich finds no encoding files";
    std::vector<std::filesystem::path> encs;
    std::vector<std::vector<std::string>> ours;
    std::vector<std::string> faults;
    for (const auto &[name, f] : files) {
        std::vector<std::string> names;
        std::string err;
        const bool ok = fontkit::parseenc(support::readtext(f), names, err);
        // Its refusal is checked here and the file is then left out of the comparison, since
        // Ghostscript's output for it would not be one array.
        if (name == "dvips-all.enc") {
            EXPECT_FALSE(ok) << f;
            EXPECT_NE(err.find("begins with the encoding's name"), std::string::npos) << err;
            continue;
        }
        // The three vectors grow together, so that index i means the same file in encs, ours and
        // faults, and in the order of Ghostscript's output further down.
        encs.push_back(f);
        ours.push_back(ok ? names : std::vector<std::string>{});
        // An empty fault means that parseenc read the file, which the comparison relies on; a
        // refusal without a message is therefore given the word "refused".
        faults.push_back(ok ? "" : err.empty() ? "refused" : err);
    }
    EXPECT_GE(encs.size(), 10u);

    if (!testlib::findprogram("gs"))
        GTEST_SKIP() << "no Ghostscript to compare with";
    // An encoding file leaves its name and its array on the stack before def. The new def drops
    // the name with exch pop and prints the array's elements, one on a line. The def that ends
    // this line is still the built-in one; after it the program must define nothing, as def now
    // prints.
    std::string program = "/def { exch pop { = } forall } bind def ";
    std::set<std::string> dirs;
    for (const auto &f : encs) {
        // stopped catches an error inside one file, so that the files after it still run; clear
        // then throws away what the broken file left on the stack.
        program += "{ " + psstring(f.string()) + " run } stopped { clear (==error==) = } if ";
        // Printed whether or not the file stopped with an error, so that each file has one end
        // mark and the output can be divided among the files.
        program += "(==end==) = ";
        dirs.insert(f.parent_path().string());
    }
    program += "quit";
    testlib::tempdir dir;
    std::ofstream(dir / "print.ps") << program << "\n";
    // With -q Ghostscript leaves out its startup text, which would otherwise be read below as
    // glyph names of the first file.
    std::vector<std::string> argv = {"gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE"};
    // Ghostscript's file access control can refuse to run files outside the paths it is given, so
    // the directories of the encoding files are permitted by name.
    for (const std::string &d : dirs)
        argv.push_back("--permit-file-read=" + d + "/*");
    argv.push_back("print.ps");
    const auto r = testlib::runprogram(argv, dir.path());
    ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
    std::istringstream out(r.output);
    std::string line;
    int damaged = 0;
    // The program ran the files in the order of encs, so the lines up to the next end mark belong
    // to encs[i].
    for (size_t i = 0; i < encs.size(); ++i) {
        std::vector<std::string> theirs;
        bool stopped = false;
        while (std::getline(out, line) && line != "==end==") {
            if (line == "==error==")
                stopped = true;
            else
                theirs.push_back(line);
        }
        // An encoding is an array of 256 names: Ghostscript's of any other
        // length is no encoding either.
        const bool theirsbad = stopped || theirs.size() != 256;
        // Four outcomes follow: both refuse the file, which is counted and printed; ours alone
        // reads it, or Ghostscript alone does, which are failures; both read it, and then the
        // names must agree in value and order.
        if (theirsbad && !faults[i].empty()) {
            ++damaged;
            std::cout << "damaged in the installation: " << encs[i] << ": " << faults[i]
                      << (stopped ? " (Ghostscript stops with an error too)"
                                  : " (Ghostscript's array has " + std::to_string(theirs.size()) +
                                        " names)")
                      << "\n";
        } else if (theirsbad) {
            ADD_FAILURE() << encs[i] << ": ours reads it; Ghostscript "
                          << (stopped ? "stops with an error"
                                      : "gives " + std::to_string(theirs.size()) + " names");
        } else if (!faults[i].empty()) {
            ADD_FAILURE() << encs[i] << ": " << faults[i] << " (Ghostscript reads 256 names)";
        } else {
            EXPECT_EQ(ours[i], theirs) << encs[i];
        }
    }
    std::cout << encs.size() << " encoding files compared, " << damaged << " damaged\n";
}

} // namespace
