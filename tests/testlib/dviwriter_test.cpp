/*
 * Checks the DVI writer in two ways: by running dvitype on its files and searching the listing,
 * and by comparing bytes directly. One large file covers the command families, and a table of
 * variants, each with at most one deliberate error, shows that overrides reach the file. The last
 * two tests need no outside program, since they look at opcodes, offsets and padding themselves.
 */
#include "testlib/dviwriter.h"
#include "testlib/textools.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace testlib;

namespace {

// The option replaces the default rather than adding to it, so a caller that passes its own runs
// dvitype without the output level given here.
runresult dvitype(const bytevector &file, const std::string &option = "-output-level=4") {
    return runon(file, "t.dvi", {"dvitype", option, "t.dvi"});
}

const dvifont cmr10{.k = 0, .name = "cmr10"};

// Two pages that use every command family in every parameter width; cmr10's characters
// 'A'..'H' exist, so dvitype has nothing to object to.
bytevector everycommand() {
    dviwriter d;
    d.fntdef(cmr10);
    // Ten different counters, one of them negative, show that each is written in its place and
    // with its sign.
    d.bop({1, 2, 3, 4, 5, 6, 7, 8, 9, -10});
    d.fnt(0);
    d.setchar('A');
    // The code moves with the width, so n = 1 gives 66 and n = 4 gives 69; the listing then tells
    // the four opcodes apart.
    for (int n = 1; n <= 4; ++n) {
        d.set(n, 'A' + n);
        d.put(n, 'A' + n);
    }
    d.setrule(65536, 10 * 65536);
    d.putrule(2 * 65536, 65536);
    d.nop();
    d.push();
    // Small values in wide fields exercise the explicit forms, with negative ones testing sign
    // extension. The last round leaves w = 4, x = -8, y = 12 and z = -4, which the parameterless
    // commands below must repeat.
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
    // A second level inside the first makes the deepest nesting 2, the maxstackdepth expected from
    // the postamble.
    d.push();
    d.right(100000);
    d.pop();
    d.pop();
    d.special("first special");
    d.special(4, "second special");
    // Numbers 300 and 70000 just need their two and three bytes, while 5 is padded to four. All of
    // them name cmr10, so the characters set later exist in whichever font is current.
    d.fntdef({.k = 300, .name = "cmr10", .width = 2});
    d.fntdef({.k = 70000, .name = "cmr10", .width = 3});
    d.fntdef({.k = 5, .name = "cmr10", .width = 4});
    d.fnt(1, 5);
    d.fnt(2, 300);
    d.fnt(3, 70000);
    d.fnt(4, 5);
    d.setchar('B');
    d.eop();
    d.bop(2);
    // 64 is the first number beyond the one-byte fnt_num commands, so selecting it must produce
    // fnt1.
    d.fntdef({.k = 64, .name = "cmr10"});
    d.fnt(64);
    d.put('H');
    d.eop();
    return d.finish();
}

} // namespace

TEST(dviwriter, DvitypeAcceptsEveryCommandFamily) {
    TESTLIB_REQUIRE_PROGRAM("dvitype");
    // Starting at a page given by all ten counters makes dvitype show them all.
    const runresult r = dvitype(everycommand(), "-page-start=1.2.3.4.5.6.7.8.9.-10");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(complaints(r.output), "");
    // Each text is looked for anywhere in the listing; neither order nor number of occurrences is
    // checked.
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

TEST(dviwriter, DamagedVariantsAreWhatDvitypeRejects) {
    TESTLIB_REQUIRE_PROGRAM("dvitype");
    // Ends after one page with pushes nested two deep, and is not finished, so that each case can
    // add a page or its own postamble. The preamble takes 23 bytes and the font definition 21,
    // which puts the bop at offset 44.
    auto twopages = [] {
        dviwriter d;
        d.fntdef(cmr10);
        d.bop(1);
        d.push();
        d.push();
        d.pop();
        d.pop();
        d.eop();
        return d;
    };
    struct testcase {
        const char *name;
        std::function<bytevector()> make;
        const char *complaint; // empty: dvitype accepts the file
    };
    const testcase cases[] = {
        {"intact",
         [&] {
             dviwriter d = twopages();
             d.bop(2);
             d.eop();
             return d.finish();
         },
         ""},
        {"wrong back pointer",
         [&] {
             dviwriter d = twopages();
             // Byte 5 is the last byte of num in the preamble, so the pointer lands on something
             // other than a bop.
             d.bop({2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5);
             d.eop();
             return d.finish();
         },
         "byte 5 is not bop"},
        {"stack depth understated",
         [&] {
             dviwriter d = twopages();
             // The page nests two deep, so claiming 1 is one too few. finish sees that post is
             // done and adds the trailer alone.
             d.post({.maxstack = 1});
             return d.finish();
         },
         "deeper than claimed in postamble"},
        {"page count overstated",
         [&] {
             dviwriter d = twopages();
             // One bop has been written, against the 3 claimed.
             d.post({.pages = 3});
             return d.finish();
         },
         "there are really 1 pages, not 3"},
        {"bad id byte",
         [&] {
             dviwriter d = twopages();
             // postpost writes the default post itself first, so the identifier is the one thing
             // wrong.
             d.postpost({.id = 3});
             return d.finish();
         },
         "ID byte is 3"},
        {"post pointer elsewhere",
         [&] {
             dviwriter d = twopages();
             // 44 is the offset of the bop, a real command but not the post that q must name.
             d.postpost({.q = 44});
             return d.finish();
         },
         "byte 44 is not post"},
        {"truncated", [&] { return truncated(twopages().finish(), 40); }, "only 40 bytes long"},
    };
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        const runresult r = dvitype(c.make());
        // For a damaged file the message alone counts; the exit status is not looked at.
        if (*c.complaint == 0) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(complaints(r.output), "");
        } else {
            EXPECT_NE(r.output.find(c.complaint), std::string::npos) << r.output;
        }
    }
}

TEST(dviwriter, AutomaticFormsPickTheShortestOpcode) {
    struct testcase {
        std::function<void(dviwriter &)> write;
        bytevector bytes;
    };
    // Values sit on both sides of the limits. 127 fits one signed byte but 128 needs two, and
    // -32769 needs three: opcode 157 + 2 = 159, then ff 7f ff. An unsigned code of 128 still fits
    // one byte, so set1 carries it.
    const testcase cases[] = {
        {[](dviwriter &d) { d.setchar(127); }, {127}},
        {[](dviwriter &d) { d.setchar(128); }, {128, 128}},
        {[](dviwriter &d) { d.setchar(0x141); }, {129, 0x01, 0x41}},
        {[](dviwriter &d) { d.put(0x10000); }, {135, 1, 0, 0}},
        {[](dviwriter &d) { d.right(127); }, {143, 0x7f}},
        {[](dviwriter &d) { d.right(-128); }, {143, 0x80}},
        {[](dviwriter &d) { d.right(128); }, {144, 0x00, 0x80}},
        {[](dviwriter &d) { d.down(-32769); }, {159, 0xff, 0x7f, 0xff}},
        {[](dviwriter &d) { d.right(3, -2); }, {145, 0xff, 0xff, 0xfe}},
        {[](dviwriter &d) { d.z(1 << 23); }, {170, 0x00, 0x80, 0x00, 0x00}},
        {[](dviwriter &d) { d.fnt(63); }, {234}},
        {[](dviwriter &d) { d.fnt(64); }, {235, 64}},
        {[](dviwriter &d) { d.special(std::string(256, 'a')); },
         [] {
             // xxx4 is 239 + 3 = 242, and the length 256 is 00 00 01 00.
             bytevector b = {242, 0, 0, 1, 0};
             b.insert(b.end(), 256, 'a');
             return b;
         }()},
    };
    for (const testcase &c : cases) {
        // Without a preamble the buffer holds the bytes of the tested command and nothing else.
        dviwriter d({.omit = true});
        c.write(d);
        EXPECT_EQ(d.bytes(), c.bytes);
    }
}

TEST(dviwriter, PostambleCanCarryANopAmongFontDefinitionsAndTeXsPadding) {
    dviwriter d;
    d.bop(1);
    d.eop();
    d.post({.fonts = std::vector<dvifont>{cmr10}});
    // post has just written its header and one definition, so this is the offset of the nop that
    // follows.
    const size_t nopat = d.offset();
    d.nop();
    d.fntdef({.k = 1, .name = "cmr12"});
    // The file has 147 bytes up to the identifier; four more would make 151, so five are written
    // and the total is 152.
    d.postpost({.fill = -1});
    const bytevector f = d.finish();
    EXPECT_EQ(f[nopat], dvi::nop);
    EXPECT_EQ(f[nopat + 1], dvi::fntdef1);
    EXPECT_EQ(f.size() % 4, 0u);
    size_t fill = 0;
    // Counts back from the end and stops at the identifier, whose value 2 differs from the fill
    // byte.
    while (f[f.size() - 1 - fill] == dvi::fill)
        ++fill;
    EXPECT_GE(fill, 4u);
    EXPECT_LE(fill, 7u);
    EXPECT_EQ(f[f.size() - 1 - fill], dvi::id);
}
