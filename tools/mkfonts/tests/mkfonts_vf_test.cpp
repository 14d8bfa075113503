// Hostile virtual fonts in the process, as generated files: one VF over the
// same small VF at many sizes (memory), and VFs nested over their bases at
// many sizes each (work). Memory and work are counted, never timed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mkfonts/kpse.h"
#include "mkfonts/virtualfont.h"
#include "mkfonts/workarea.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "testlib/bytes.h"
#include "testlib/tfmwriter.h"

namespace {

struct localdef {
    std::string name;
    uint32_t scale = 1u << 20; // fix_word, of the virtual font's size
};

// A VF of design size 10 pt: its local fonts, and the packet of each code
// from 'A' on.
testlib::bytevector vfbytes(const std::vector<localdef> &fonts,
                            const std::vector<testlib::bytevector> &packets) {
    testlib::bytesink s;
    s.u8(247); // pre
    s.u8(202);
    s.u8(0);
    s.be(4, 0);
    s.be(4, 10u << 20);
    for (size_t i = 0; i < fonts.size(); ++i) {
        s.u8(243); // fnt_def1
        s.u8(static_cast<uint32_t>(i));
        s.be(4, 0);
        s.be(4, fonts[i].scale);
        s.be(4, 10u << 20);
        s.u8(0);
        s.u8(static_cast<uint32_t>(fonts[i].name.size()));
        s.str(fonts[i].name);
    }
    for (size_t c = 0; c < packets.size(); ++c) {
        s.u8(static_cast<uint32_t>(packets[c].size())); // short packet
        s.u8(static_cast<uint32_t>('A' + c));
        s.be(3, 1u << 19);
        s.raw(packets[c]);
    }
    do
        s.u8(248); // post
    while (s.size() % 4);
    return s.bytes();
}

// A packet that draws one rule, its sides in design sizes x 2^20.
testlib::bytevector rulepacket(uint32_t height, uint32_t width) {
    testlib::bytesink s;
    s.u8(137); // put_rule
    s.be(4, height);
    s.be(4, width);
    return s.bytes();
}

// A packet that sets code from each of the first n local fonts.
testlib::bytevector fanpacket(size_t n, uint32_t code) {
    testlib::bytesink s;
    for (size_t i = 0; i < n; ++i) {
        s.u8(171 + static_cast<uint32_t>(i)); // fnt_num_i
        s.u8(code);                           // set_char
    }
    return s.bytes();
}

// Writes name.vf and name.tfm (as many characters from 'A' as packets).
void writefont(const std::string &name, const std::vector<localdef> &fonts,
               const std::vector<testlib::bytevector> &packets) {
    support::writefile(name + ".vf", vfbytes(fonts, packets));
    testlib::tfmfile t{.bc = 'A',
                       .ec = static_cast<unsigned>('A' + packets.size() - 1),
                       .widths = std::vector<uint32_t>(packets.size(), 1u << 19)};
    support::writefile(name + ".tfm", t.bytes());
}

// The local fonts: name at n sizes, each a thousandth larger.
std::vector<localdef> sizes(const std::string &name, size_t n) {
    std::vector<localdef> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back({name, (1u << 20) + static_cast<uint32_t>(i) * 1049});
    return v;
}

struct outcome {
    bool ok = false;
    fault why;
    vfcounters spent; // what the making cost
};

// Makes the virtual font name (in the working directory) at 180 dpi.
outcome make(const std::string &name) {
    // kpathsea finds its configuration from a program's place: any of TeX's.
    kpse::init("/usr/bin/kpsewhich");
    workarea work;
    makecontext ctx{work};
    const vfcounters before = vfcounts();
    outcome r;
    fontkit::pkfont f;
    std::vector<std::string> bases, warnings;
    r.ok = makevirtual(name, "./" + name + ".vf", 180, ctx, f, bases, warnings, r.why);
    const vfcounters after = vfcounts();
    r.spent = {after.requests - before.requests, after.made - before.made, after.glyphbytes,
               after.peakglyphbytes};
    return r;
}

// A VF with 40 local fonts naming one VF of big rules at 40 sizes: each
// size held is 48 MB of glyphs. The run stops at its bound, says why, and
// keeps nothing of it afterwards.
TEST(MkfontsHostileVf, FortySizesOfBigGlyphsStopAtTheRunsGlyphBound) {
    support::workdir wd("mkfonts-vf");
    // Three rules of 4000 x 4000 pixels at 180 dpi.
    const uint32_t side = static_cast<uint32_t>(4000 * 72.27 / 180 / 10 * (1 << 20));
    writefont("vxbig", {},
              {rulepacket(side, side), rulepacket(side, side), rulepacket(side, side)});
    // Code 'D' is no character of vxbig: each size is made, none painted.
    writefont("vxfan", sizes("vxbig", 40), {fanpacket(40, 'D')});
    const outcome r = make("vxfan");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.why.text().find("would take more than 160 MiB of memory"), std::string::npos)
        << r.why.text();
    EXPECT_LE(r.spent.peakglyphbytes, MAXGLYPHBYTES);
    EXPECT_LT(r.spent.requests, 10u);
    EXPECT_LE(r.spent.glyphbytes, MAXCACHEDGLYPHBYTES);

    // The same at sizes of small glyphs is made, each size once.
    writefont("vxsmall", {}, {rulepacket(1 << 20, 1 << 20)});
    writefont("vxfan2", sizes("vxsmall", 40), {fanpacket(40, 'A')});
    const outcome s = make("vxfan2");
    EXPECT_TRUE(s.ok) << s.why.text();
    EXPECT_EQ(s.spent.requests, 40u);
    EXPECT_EQ(s.spent.made, 40u);
}

// Virtual fonts nested depth levels deep, each level over the next at n
// sizes, the last drawing a small rule; prefix names them.
std::string nest(const std::string &prefix, size_t depth, size_t n) {
    const auto level = [&](size_t k) { return prefix + std::to_string(k); };
    writefont(level(depth), {}, {rulepacket(1 << 18, 1 << 18)});
    for (size_t k = depth; k-- > 0;)
        writefont(level(k), sizes(level(k + 1), n), {fanpacket(n, 'A')});
    return level(0);
}

TEST(MkfontsHostileVf, NestingGrowsTheWorkLinearlyOrStopsAtTheFontsBound) {
    support::workdir wd("mkfonts-vf");
    // Shallow: made, every (font, size) pair once: the middle font at 3
    // sizes, the last at the 6 products of two of them.
    const outcome small = make(nest("vxa", 2, 3));
    EXPECT_TRUE(small.ok) << small.why.text();
    EXPECT_EQ(small.spent.requests, 3u + 3 * 3);
    EXPECT_EQ(small.spent.made, 3u + 6);

    // Four deep at 12 and at 24 sizes a level: the work of the wider one is
    // at most four times that of the narrower, and a font that would take
    // more than its bound is refused with the reason.
    const outcome n12 = make(nest("vxb", 4, 12));
    const outcome n24 = make(nest("vxc", 4, 24));
    EXPECT_LE(n24.spent.requests, 4 * n12.spent.requests);
    EXPECT_LE(n24.spent.made, 4 * n12.spent.made);
    EXPECT_FALSE(n24.ok);
    EXPECT_TRUE(n24.why.chain);
    EXPECT_EQ(n24.why.text(),
              "its virtual fonts ask for more than 4096 base fonts (a font at a size each "
              "time), nested as they are");
    EXPECT_LE(n24.spent.requests, MAXBASEREQUESTS + 1);
}

} // namespace
