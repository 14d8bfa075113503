/*
 * Checks the DVI writer in two ways: by running dvitype on finished files and reading its listing,
 * and by comparing raw bytes with hand-worked ones. dvitype() hands a file's bytes to run_on, and
 * the tests look in the returned output for the expected text. every_command() builds one broad
 * file that must draw no complaint, while the damaged variants each alter one field or cut the
 * file and must draw a particular one. The last two tests do not run dvitype.
 */
#include "testlib/dviwriter.h"
#include "testlib/textools.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace testlib;

namespace {

RunResult dvitype(const Bytes &file, const std::string &option = "-output-level=4") {
    return run_on(file, "t.dvi", {"dvitype", option, "t.dvi"});
}

const DviFont cmr10{.k = 0, .name = "cmr10"};

// Two pages that use every command family in every parameter width; cmr10's characters
// 'A'..'H' exist, so dvitype has nothing to object to.
Bytes every_command() {
    DviWriter d;
    d.fnt_def(cmr10);
    d.bop({1, 2, 3, 4, 5, 6, 7, 8, 9, -10});
    d.fnt(0);
    d.set_char('A');
    // Characters 66 to 69, 'B' to 'E', go with widths 1 to 4, so each opcode of both families has
    // a character of its own to search for.
    for (int n = 1; n <= 4; ++n) {
        d.set(n, 'A' + n);
        d.put(n, 'A' + n);
    }
    d.set_rule(65536, 10 * 65536);
    d.put_rule(2 * 65536, 65536);
    d.nop();
    d.push();
    // The values change with n, so each width shows up with its own number. The last pass leaves w
    // = 4, x = -8, y = 12 and z = -4, which the four commands after the loop must repeat.
    for (int n = 1; n <= 4; ++n) {
        d.right(n, -n);
        d.w(n, n);
        d.x(n, -2 * n);
        d.down(n, n);
        d.y(n, 3 * n);
        d.z(n, -n);
    }
    d.w0();
    d.x0();
    d.y0();
    d.z0();
    // This second level makes maxstackdepth 2. 100000 is too big for two signed bytes, so the move
    // inside it takes right3.
    d.push();
    d.right(100000);
    d.pop();
    d.pop();
    d.special("first special");
    d.special(4, "second special");
    // Each number must be defined before fnt selects it. 300 and 70000 need two and three bytes,
    // while 5 is forced into four.
    d.fnt_def({.k = 300, .name = "cmr10", .width = 2});
    d.fnt_def({.k = 70000, .name = "cmr10", .width = 3});
    d.fnt_def({.k = 5, .name = "cmr10", .width = 4});
    d.fnt(1, 5);
    d.fnt(2, 300);
    d.fnt(3, 70000);
    d.fnt(4, 5);
    d.set_char('B');
    d.eop();
    d.bop(2);
    // 64 is the first number past the fnt_num commands, so the automatic form has to use fnt1.
    d.fnt_def({.k = 64, .name = "cmr10"});
    d.fnt(64);
    d.put('H');
    d.eop();
    return d.finish();
}

} // namespace

TEST(DviWriter, DvitypeAcceptsEveryCommandFamily) {
    TESTLIB_REQUIRE_PROGRAM("dvitype");
    // Starting at a page given by all ten counters makes dvitype show them all.
    const RunResult r = dvitype(every_command(), "-page-start=1.2.3.4.5.6.7.8.9.-10");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(complaints(r.output), "");
    // A plain substring search: neither the order nor the number of matches is checked.
    for (const char *want : {"maxstackdepth=2, totalpages=2",
                             "beginning of page 1.2.3.4.5.6.7.8.9.-10",
                             "beginning of page 2.0.0.0.0.0.0.0.0.0",
                             "setchar65",
                             "set1 66",
                             "set2 67",
                             "set3 68",
                             "set4 69",
                             "put1 66",
                             "put2 67",
                             "put3 68",
                             "put4 69",
                             "setrule height 65536, width 655360",
                             "putrule height 131072, width 65536",
                             "nop",
                             "push",
                             "pop",
                             "right1 -1",
                             "right2 -2",
                             "right3 -3",
                             "right4 -4",
                             "w1 1",
                             "w4 4",
                             "w0 4",
                             "x2 -4",
                             "x0 -8",
                             "down3 3",
                             "y4 12",
                             "y0 12",
                             "z1 -1",
                             "z0 -4",
                             "xxx 'first special'",
                             "xxx 'second special'",
                             "fntdef2 300: cmr10",
                             "fntdef3 70000: cmr10",
                             "fntdef4 5: cmr10",
                             "fnt1 5",
                             "fnt2 300",
                             "fnt3 70000",
                             "fnt4 5",
                             "fntnum0",
                             "fntdef1 64: cmr10",
                             "fnt1 64",
                             "put1 72"})
        EXPECT_NE(r.output.find(want), std::string::npos) << "missing: " << want;
}

TEST(DviWriter, DamagedVariantsAreWhatDvitypeRejects) {
    TESTLIB_REQUIRE_PROGRAM("dvitype");
    // Gives each case a writer of its own with one page and no postamble yet. The preamble takes
    // 23 bytes and the font definition 21, so bop stands at 44, and a post right after the page at
    // 94.
    auto two_pages = [] {
        DviWriter d;
        d.fnt_def(cmr10);
        d.bop(1);
        d.push();
        d.push();
        d.pop();
        d.pop();
        d.eop();
        return d;
    };
    struct Case {
        const char *name;
        std::function<Bytes()> make;
        const char *complaint; // empty: dvitype accepts the file
    };
    const Case cases[] = {
        {"intact",
         [&] {
             DviWriter d = two_pages();
             d.bop(2);
             d.eop();
             return d.finish();
         },
         ""},
        {"wrong back pointer",
         [&] {
             DviWriter d = two_pages();
             // Byte 5 is the last byte of num in the preamble, so no bop can be there.
             d.bop({2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5);
             d.eop();
             return d.finish();
         },
         "byte 5 is not bop"},
        {"stack depth understated",
         [&] {
             DviWriter d = two_pages();
             // The page nests two pushes, one more than claimed here.
             d.post({.max_stack = 1});
             return d.finish();
         },
         "deeper than claimed in postamble"},
        {"page count overstated",
         [&] {
             DviWriter d = two_pages();
             d.post({.pages = 3});
             return d.finish();
         },
         "there are really 1 pages, not 3"},
        {"bad id byte",
         [&] {
             DviWriter d = two_pages();
             d.post_post({.id = 3});
             return d.finish();
         },
         "ID byte is 3"},
        {"post pointer elsewhere",
         [&] {
             DviWriter d = two_pages();
             // Byte 44 holds the page's bop, so the pointer lands on a real command of the wrong
             // kind.
             d.post_post({.q = 44});
             return d.finish();
         },
         "byte 44 is not post"},
        {"truncated", [&] { return truncated(two_pages().finish(), 40); }, "only 40 bytes long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = dvitype(c.make());
        if (*c.complaint == 0) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(complaints(r.output), "");
        } else {
            EXPECT_NE(r.output.find(c.complaint), std::string::npos) << r.output;
        }
    }
}

TEST(DviWriter, AutomaticFormsPickTheShortestOpcode) {
    struct Case {
        std::function<void(DviWriter &)> write;
        Bytes bytes;
    };
    // The values sit around the width limits. 63 is the last fnt_num, giving 171 + 63 = 234;
    // -32769 is one below the two-byte range, so down takes three bytes and opcode 157 + 2 = 159.
    const Case cases[] = {
        {[](DviWriter &d) { d.set_char(127); }, {127}},
        {[](DviWriter &d) { d.set_char(128); }, {128, 128}},
        {[](DviWriter &d) { d.set_char(0x141); }, {129, 0x01, 0x41}},
        {[](DviWriter &d) { d.put(0x10000); }, {135, 1, 0, 0}},
        {[](DviWriter &d) { d.right(127); }, {143, 0x7f}},
        {[](DviWriter &d) { d.right(-128); }, {143, 0x80}},
        {[](DviWriter &d) { d.right(128); }, {144, 0x00, 0x80}},
        {[](DviWriter &d) { d.down(-32769); }, {159, 0xff, 0x7f, 0xff}},
        {[](DviWriter &d) { d.right(3, -2); }, {145, 0xff, 0xff, 0xfe}},
        {[](DviWriter &d) { d.z(1 << 23); }, {170, 0x00, 0x80, 0x00, 0x00}},
        {[](DviWriter &d) { d.fnt(63); }, {234}},
        {[](DviWriter &d) { d.fnt(64); }, {235, 64}},
        {[](DviWriter &d) { d.special(std::string(256, 'a')); },
         [] {
             // A 256-byte special skips xxx2 and xxx3: the opcode is 239 + 3 = 242, with the
             // length in four bytes.
             Bytes b = {242, 0, 0, 1, 0};
             b.insert(b.end(), 256, 'a');
             return b;
         }()},
    };
    for (const Case &c : cases) {
        // Without a preamble, bytes() holds just the command under test; finish() would add a
        // postamble.
        DviWriter d({.omit = true});
        c.write(d);
        EXPECT_EQ(d.bytes(), c.bytes);
    }
}

TEST(DviWriter, PostambleCanCarryANopAmongFontDefinitionsAndTeXsPadding) {
    DviWriter d;
    d.bop(1);
    d.eop();
    d.post({.fonts = std::vector<DviFont>{cmr10}});
    const size_t nop_at = d.offset();
    d.nop();
    d.fnt_def({.k = 1, .name = "cmr12"});
    // The file has 147 bytes up to the identifier; four fill bytes would make 151, so a fifth
    // brings it to 152.
    d.post_post({.fill = -1});
    const Bytes f = d.finish();
    EXPECT_EQ(f[nop_at], dvi::nop);
    EXPECT_EQ(f[nop_at + 1], dvi::fnt_def1);
    EXPECT_EQ(f.size() % 4, 0u);
    size_t fill = 0;
    // The identification byte is 2, not 223, so the count stops there.
    while (f[f.size() - 1 - fill] == dvi::fill)
        ++fill;
    EXPECT_GE(fill, 4u);
    EXPECT_LE(fill, 7u);
    EXPECT_EQ(f[f.size() - 1 - fill], dvi::id);
}
