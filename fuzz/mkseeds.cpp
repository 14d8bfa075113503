// Writes the seed inputs of the fuzz targets.
//
//   mkseeds DIR                    DIR/fuzz_dvi/, DIR/fuzz_pk/, ... (made with the test library)
//   mkseeds --trim-gf IN OUT N     a GF file cut down to the characters in its first N bytes,
//                                  with the postamble written anew (for the real cmr10 seed)
//   mkseeds --fixtures DIR         the fixed files of the targets (font.dvi, t.dvi, the files of
//                                  fuzz_switches and the fonts under DIR/fonts/), to rerun a
//                                  finding with the dvidot program:
//                                  cd DIR; dvidot -eTEXFONTS=fonts/ font.dvi
//
// The real Metafont and TeX files in fuzz/corpus/ are committed as they are; the rest of the
// committed corpus is this program's output.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "support/files.h"
#include "testlib/bytes.h"
#include "testlib/dviwriter.h"
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"
#include "testlib/pxlwriter.h"

namespace fs = std::filesystem;
using testlib::bytevector;
using testlib::dviwriter;

namespace {
constexpr int32_t pt = 1 << 16;
constexpr int32_t halfem = 1 << 19;
fs::path outdir;

void put(const std::string &target, const std::string &name, const bytevector &b) {
    fs::create_directories(outdir / target);
    support::writefile(outdir / target / name, b);
}

void puttext(const std::string &target, const std::string &name, const std::string &s) {
    put(target, name, bytevector(s.begin(), s.end()));
}

// fuzz_dvi takes its switches from the first two bytes of the preamble's num (the driver reads
// the units from the postamble only): a and b are the bit sets of the table in fuzz_dvi.cpp;
// twice names the file twice.
dviwriter dvi(uint8_t a, uint8_t b, bool twice = false) {
    testlib::dvipre pre;
    pre.num = (uint32_t{a} << 24) | (uint32_t{b} << 16) | (twice ? 0xA900u : 0xA800u);
    return dviwriter(pre);
}

bytevector finish(dviwriter &d) {
    testlib::dvipost p;
    p.num = testlib::dvi::texnum;
    d.post(p);
    return d.finish();
}

// ---------------------------------------------------------------- DVI
void dvi_seeds() {
    const std::string t = "fuzz_dvi";
    {
        dviwriter d = dvi(0, 0);
        d.bop(1);
        d.fntdef(fixtures::font(0, "f"));
        d.fnt(0);
        fixtures::write(d, "AB gI W. AB");
        d.down(12 * pt);
        d.setrule(pt, 50 * pt);
        d.putrule(20 * pt, pt);
        d.eop();
        put(t, "basic.dvi", finish(d));
    }
    {
        // -p: the definitions in the pages are read there; the file twice in one run.
        dviwriter d = dvi(0x01, 0, true);
        d.bop(1);
        d.fntdef(fixtures::font(3, "f"));
        d.fnt(3);
        fixtures::write(d, "ABBA");
        d.fntdef(fixtures::font(70, "g"));
        d.fnt(70);
        fixtures::write(d, "AgW");
        d.eop();
        d.bop(2);
        d.fntdef(fixtures::font(3, "f"));
        d.fnt(3);
        fixtures::write(d, "gIg");
        d.eop();
        put(t, "pagefonts.dvi", finish(d));
    }
    {
        // Every installed font and a missing one; -a and the open traces.
        dviwriter d = dvi(0x02, 0x80 | 0x08);
        d.bop(1);
        const char *names[] = {"f", "g", "p", "cmr10", "nofont"};
        for (uint32_t k = 0; k < 5; ++k)
            d.fntdef(fixtures::font(k, names[k]));
        for (uint32_t k = 0; k < 5; ++k) {
            d.push();
            d.down(static_cast<int32_t>(k) * 20 * pt);
            d.fnt(k);
            fixtures::write(d, "ABg WI");
            d.pop();
        }
        d.eop();
        put(t, "allfonts.dvi", finish(d));
    }
    {
        // Seven fonts: more files than the table holds open, and fonts at other sizes, found
        // as nearest neighbours.
        dviwriter d = dvi(0, 0);
        d.bop(1);
        const char *names[] = {"f", "g", "p", "cmr10", "f", "g", "cmr10"};
        const uint32_t sizes[] = {10, 10, 10, 10, 12, 11, 20};
        for (uint32_t k = 0; k < 7; ++k)
            d.fntdef(fixtures::font(k, names[k], sizes[k] << 16));
        for (int round = 0; round < 2; ++round)
            for (uint32_t k = 0; k < 7; ++k) {
                d.fnt(k);
                fixtures::write(d, round ? "Bg" : "AW");
                d.right(5 * pt);
            }
        d.eop();
        put(t, "manyfonts.dvi", finish(d));
    }
    {
        // Five pages, from last to first, pages 1 to 3 only; specials short and long; twice.
        dviwriter d = dvi(0x04 | 0x10, 0, true);
        for (int p = 1; p <= 5; ++p) {
            d.bop(p);
            if (p == 1)
                d.fntdef(fixtures::font(0, "f"));
            d.fnt(0);
            d.special("color push");
            fixtures::write(d, std::string(static_cast<size_t>(p), 'A'));
            if (p == 2)
                d.special(std::string(600, 'x'));
            if (p == 3)
                d.special(4, "four");
            d.eop();
        }
        put(t, "pages.dvi", finish(d));
    }
    {
        // -r: wide blank gaps become spaces.
        dviwriter d = dvi(0x08, 0);
        d.bop(1);
        d.fntdef(fixtures::font(0, "f"));
        d.fnt(0);
        for (int i = 0; i < 6; ++i) {
            d.setchar('W');
            d.right((i * 9 + 2) * pt);
        }
        d.down(30 * pt);
        d.setrule(40 * pt, 2 * pt);
        d.eop();
        put(t, "runlength.dvi", finish(d));
    }
    {
        // The deepest stack the postamble allows, every register, -m1 and the character traces.
        dviwriter d = dvi(0x40, 0x02 | 0x04);
        d.bop(1);
        d.fntdef(fixtures::font(0, "f"));
        d.fnt(0);
        for (int i = 0; i < 99; ++i) {
            d.push();
            d.right(pt / 2);
        }
        d.w(2 * pt);
        d.x(-pt);
        d.y(3 * pt);
        d.z(-2 * pt);
        d.setchar('A');
        d.w0();
        d.x0();
        d.y0();
        d.z0();
        d.setchar('B');
        for (int i = 0; i < 99; ++i)
            d.pop();
        d.right(3, 70000);
        d.down(4, 300000);
        d.set(3, 'g');
        d.put(4, 'W');
        d.setchar(200);
        d.eop();
        put(t, "stack.dvi", finish(d));
    }
    {
        // Off the page, with -x-0.3in, no log, and the off-page trace.
        dviwriter d = dvi(0x80, 0x10 | 0x02);
        d.bop(1);
        d.fntdef(fixtures::font(0, "f"));
        d.fnt(0);
        const int32_t spots[][2] = {{-5, 0}, {590, 10}, {10, -10}, {10, 830}, {560, 790}};
        for (const auto &s : spots) {
            d.push();
            d.right(s[0] * pt);
            d.down(s[1] * pt);
            fixtures::write(d, "WAg");
            d.setrule(900 * pt, 900 * pt);
            d.pop();
        }
        d.eop();
        put(t, "offpage.dvi", finish(d));
    }
    {
        // A font with an area, the PXL font only (FONTLIST), the last page only, silent.
        dviwriter d = dvi(0x20, 0x20 | 0x40 | 0x01);
        d.bop(1);
        testlib::dvifont a = fixtures::font(0, "f");
        a.area = "fonts/";
        d.fntdef(a);
        d.fntdef(fixtures::font(1, "p"));
        d.fnt(0);
        fixtures::write(d, "AB");
        d.fnt(1);
        fixtures::write(d, "ABgWI");
        d.eop();
        d.bop(2);
        d.fnt(1);
        fixtures::write(d, "gg");
        d.eop();
        put(t, "area-pxl.dvi", finish(d));
    }
    {
        // A checksum that differs from the font's, and a magnified DVI file.
        testlib::dvipre pre;
        pre.num = 0x0000A800u;
        pre.mag = 1200;
        dviwriter d(pre);
        d.bop(1);
        testlib::dvifont f = fixtures::font(0, "f");
        f.checksum = 0xDEADBEEF;
        d.fntdef(f);
        d.fnt(0);
        fixtures::write(d, "AgA");
        d.eop();
        put(t, "mag1200.dvi", finish(d));
    }
}

// ---------------------------------------------------------------- PK
void pk_seeds() {
    const std::string t = "fuzz_pk";
    put(t, "small.pk", fixtures::small_pk());
    {
        // Every packet form and dyn_f 0 to 14, repeated rows, a large raster.
        testlib::pkpre pre;
        pre.checksum = 0x12345678;
        testlib::pkwriter pk(pre);
        std::vector<std::string> art;
        for (int r = 0; r < 12; ++r)
            art.push_back(r % 4 < 2 ? "###...###...###" : "...###...###...");
        for (int f = 0; f <= 14; ++f) {
            testlib::pkcharacter c =
                testlib::pkchar(static_cast<uint32_t>(f), art, 1, 10, halfem, 16);
            c.dyn_f = f;
            c.form = f % 3 == 0 ? testlib::pkform::shortform
                                : (f % 3 == 1 ? testlib::pkform::extendedshort
                                              : testlib::pkform::longform);
            pk.character(c);
        }
        testlib::bitmap big = testlib::bitmap::blank(70, 60);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 70; ++x)
                if ((x - 35) * (x - 35) + (y - 30) * (y - 30) < 900)
                    big.set(x, y);
        testlib::pkcharacter c;
        c.code = 'O';
        c.bitmap = big;
        c.hoff = -2;
        c.voff = 58;
        c.tfm = 2 * halfem;
        c.dx = 72 << 16;
        pk.character(c);
        pk.special(2, "xxx2");
        pk.yyy(0xFFFFFFFF);
        // Hand-written runs with repeat counts: 4 x 3 black, then white.
        testlib::pkcharacter h;
        h.code = 'R';
        h.bitmap = testlib::bitmap::blank(4, 3);
        h.dyn_f = 3;
        h.nybbles = std::vector<uint8_t>{0xE, 0x1, 0x4, 0x4, 0xF, 0x4};
        h.black_first = true;
        h.tfm = halfem;
        h.dx = 5 << 16;
        pk.character(h);
        put(t, "forms.pk", pk.finish());
    }
}

// ---------------------------------------------------------------- GF
void gf_seeds() {
    const std::string t = "fuzz_gf";
    put(t, "small.gf", fixtures::small_gf());
    {
        testlib::gfwriter gf;
        // Blank rows in the middle (skip), at the bottom (eoc) and a row starting far right.
        testlib::gfcharacter a = testlib::gfchar(
            'A', {"#...#", ".....", ".....", "..#..", "....#", ".....", "....."}, 0, 6, halfem, 6);
        a.boc = testlib::gfboc::boc1;
        gf.character(a);
        testlib::gfcharacter b =
            testlib::gfchar('B', {"##########", "..........", "#........#"}, 3, 1, halfem, 9);
        b.boc = testlib::gfboc::boc;
        b.locator = testlib::gfloc::charloc;
        b.afterboc = testlib::gfspecial("sp");
        gf.character(b);
        gf.yyy(77);
        gf.noop();
        testlib::bitmap big = testlib::bitmap::blank(80, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x)
                if ((x / 7 + y / 5) % 2)
                    big.set(x, y);
        testlib::gfcharacter c;
        c.code = 'O';
        c.bitmap = big;
        c.hoff = 2;
        c.voff = 38;
        c.tfm = 2 * halfem;
        c.dx = 82 << 16;
        gf.character(c);
        // A box wider than the reader takes (min_m below -500): refused with a warning.
        testlib::gfcharacter w = testlib::gfchar('W', {"#.#", ".#."}, 0, 1, halfem, 4);
        w.box = std::array<int32_t, 4>{-501, 3, 0, 1};
        gf.character(w);
        testlib::gfpost post;
        post.checksum = 0x12345678;
        post.noopbetweenlocators = true;
        gf.post(post);
        put(t, "shapes.gf", gf.finish());
    }
}

// ---------------------------------------------------------------- PXL
void pxl_seeds() {
    const std::string t = "fuzz_pxl";
    put(t, "small.pxl", fixtures::small_pxl());
    {
        testlib::pxlwriter pxl;
        std::vector<std::string> art;
        for (int r = 0; r < 6; ++r)
            art.push_back(std::string(33, r % 2 ? '#' : '.'));
        pxl.character(testlib::pxlglyph('A', art, 0, 5, halfem));
        pxl.character(testlib::pxlglyph('B', {"#"}, -3, -3, halfem));
        pxl.character(testlib::pxlglyph(127, {"##", "##"}, 0, 1, -halfem));
        testlib::pxltrailer tr;
        tr.checksum = 0x12345678;
        tr.magnification = 1000;
        put(t, "wide.pxl", pxl.finish(tr));
    }
}

// ---------------------------------------------------------------- substitution files
void sub_seeds() {
    const std::string t = "fuzz_subfile";
    puttext(t, "both.sub", "% substitutions\nmissing -> f\nother 1042 -> f 868\n");
    puttext(t, "points.sub", "missing.868 -> f.868  % with points\n\nOTHER -> F\n");
    puttext(t, "bad.sub",
            "missing 868 -> f\n   \n% only a comment\nnonsense\nother.1042 -> nofont.1042\n"
            "missing -> nofont\nmissing -> f\n");
    puttext(t, "long.sub", std::string(300, 'm') + " -> f\n" + "missing\t->\tf\t%tabs\r\n");
    puttext(t, "mag.sub", "missing 868 -> f 0\nother 1042 -> f 1000\nother -> f\n");
}

// ---------------------------------------------------------------- command lines
void switches_seeds() {
    const std::string t = "fuzz_switches";
    // One argument a line, as the target splits them (NUL bytes split too).
    const std::pair<const char *, std::string> lines[] = {
        {"ranges", "-o1:3\n-o-1\n-o5\n-q\n"},
        {"ranges-step", "-o1:9:2\n-o9:1\n-o1:9:0\n-o1:9:-2\n-b\n"},
        {"ranges-bad", "-o3-\n-oabc\n"},
        {"ranges-empty", "-o\n"},
        {"mag-steps", "-m1\n-m-1\n-m0.5\n-m2\n"},
        {"mag-numbers", "-m1000\n-m1100\n-m7000\n-m16\n-m-15\n-m-8\n-m0\n"},
        {"mag-big", "-m40000\n-m-32768\n-m2.5e3\n-m.\n"},
        {"offsets", "-x-0.3in\n-y2.54cm\n-x72.27pt\n-y.5IN\n-x+3bp\n-y1cc\n-x2dd\n-y3mm\n"
                    "-x1pc\n-y100000sp\n"},
        {"offsets-far", "-x-12in\n-y30in\n-r\n"},
        {"offset-bad", "-x1.5\n"},
        {"offset-bad2", "-y2..5in\n"},
        {"copies-trace", "-c0\n-c300\n-c-2\n-d2\n-d8\n-d16\n-d32\n-d64\n-d128\n-d256\n"},
        {"env", "-eFONTLIST=PXL-GF\n-etexfonts=fonts/\n-eDVIHELP=see the manual\n-a\n"},
        {"env-bad", "-eFOO=bar\n"},
        {"env-twoeq", "-eFONTLIST=PK=GF\n"},
        {"env-noeq", "-eTEXFONTS\n"},
        {"env-nofonts", "-eTEXFONTS=nowhere/\n-eFONTLIST=GF\n"},
        {"subfiles", "-falt.sub\n-eTEXINPUTS=inputs/\n"},
        {"subfile-empty", "-f\n-l\n-p\n-t\n-quiet\n"},
        {"subfile-missing", "-fnone.sub\n-eTEXINPUTS=nowhere/\n"},
        {"files", "-q\nsw.dvi\ntwo.dvi\n"},
        {"files-missing", "two.dvi\nnone.dvi\nsw.dvi\n"},
        {"files-noext", "-A\n-B\n-R\nsw\n"},
        {"bad-letter", "-z\n"},
        {"bad-dash", "-\n"},
    };
    for (const auto &[name, text] : lines)
        puttext(t, name + std::string(".args"), text);
    puttext(t, "nul.args", std::string("-a\0-o2:4\0-m1\0-x1cm", 19));
    // One page range more than the table holds.
    std::string many;
    for (int i = 0; i < 258; ++i)
        many += "-o" + std::to_string(i % 7 + 1) + "\n";
    puttext(t, "ranges-toomany.args", many);
}

// ---------------------------------------------------------------- printer streams
// Pieces of the printer stream, written by hand: the driver's own streams are made by fuzz/run
// from the DVI seeds.
struct Stream {
    testlib::bytesink s;
    Stream &page() {
        s.u8(27);
        s.str("3");
        s.u8(24);
        return *this;
    }
    Stream &endpage() {
        s.u8(27);
        s.str("2");
        s.u8(12);
        return *this;
    }
    Stream &endline() {
        s.str("\r\n");
        return *this;
    }
    Stream &spaces(int n) {
        for (int i = 0; i < n; ++i)
            s.u8(' ');
        return *this;
    }
    Stream &header(int n) {
        s.u8(27);
        s.str("*");
        s.u8(39);
        s.u8(static_cast<uint32_t>(n) & 0xFF);
        s.u8(static_cast<uint32_t>(n) >> 8);
        return *this;
    }
    // A bit image of n columns, column k inked with pattern XOR k * 0x010203.
    Stream &image(int n, uint32_t pattern = 0x81C3E7) {
        header(n);
        for (int k = 0; k < n; ++k)
            s.be(3, pattern ^ static_cast<uint32_t>(k * 0x010203));
        return *this;
    }
    Stream &raw(std::initializer_list<uint8_t> b) {
        for (uint8_t x : b)
            s.u8(x);
        return *this;
    }
    bytevector bytes() const { return s.bytes(); }
};

void preview_seeds() {
    const std::string t = "fuzz_preview";
    const auto good = [] {
        Stream g;
        g.page().image(4).spaces(2).image(3, 0x000001).endline();
        g.endline().endline().spaces(5).image(1, 0xFFFFFF).endline();
        return g;
    };
    put(t, "lines.p18", good().endpage().bytes());
    put(t, "blank.p18", Stream().page().endline().endpage().bytes());
    put(t, "twopages.p18",
        good().endpage().page().endline().endpage().page().image(2).endline().endpage().bytes());
    {
        // The last band of the page, and a bit image as wide as the page.
        Stream g;
        g.page();
        for (int i = 0; i < 83; ++i)
            g.endline();
        g.image(1472, 0x800001).endline().endpage();
        put(t, "bottom-wide.p18", g.bytes());
    }
    {
        // A bit image that ends at the last column after spaces.
        Stream g;
        g.page().spaces(81).image(14).endline().endpage();
        put(t, "right-edge.p18", g.bytes());
    }
    // Damaged, each in one way the driver never writes.
    put(t, "bad-cut-image.p18", testlib::truncated(good().endpage().bytes(), 12));
    put(t, "bad-cut-header.p18", testlib::truncated(good().bytes(), 6));
    put(t, "bad-no-formfeed.p18", testlib::truncated(good().endpage().bytes(), 40));
    put(t, "bad-spacing.p18", Stream().raw({27, '3', 30}).endline().endpage().bytes());
    put(t, "bad-mode.p18",
        Stream().page().raw({27, '*', 33, 1, 0, 1, 2, 3}).endline().endpage().bytes());
    put(t, "bad-zero-columns.p18", Stream().page().header(0).endline().endpage().bytes());
    put(t, "bad-past-edge.p18", Stream().page().spaces(80).image(40).endline().endpage().bytes());
    put(t, "bad-space-past-edge.p18",
        Stream().page().spaces(82).image(1).endline().endpage().bytes());
    put(t, "bad-ends-in-space.p18", Stream().page().image(2).spaces(1).endline().endpage().bytes());
    put(t, "bad-adjacent-images.p18",
        Stream().page().image(2).image(2).endline().endpage().bytes());
    put(t, "bad-blank-bottom.p18", Stream().page().image(2).endline().endline().endpage().bytes());
    put(t, "bad-no-line.p18", Stream().page().endpage().bytes());
    put(t, "bad-esc2-in-line.p18", Stream().page().image(2).endpage().bytes());
    put(t, "bad-blank-column.p18",
        Stream().page().header(2).raw({1, 2, 3, 0, 0, 0}).endline().endpage().bytes());
    put(t, "bad-foreign.p18", Stream().page().image(1).raw({'A'}).endline().endpage().bytes());
    put(t, "bad-no-lf.p18", Stream().page().image(1).raw({'\r', '\r'}).endpage().bytes());
    put(t, "bad-esc.p18", Stream().page().raw({27, '@'}).bytes());
    put(t, "bad-start.p18", Stream().raw({12}).page().endline().endpage().bytes());
    {
        Stream g;
        g.page();
        for (int i = 0; i < 85; ++i)
            g.image(1).endline();
        put(t, "bad-85-lines.p18", g.endpage().bytes());
    }
}

// ---------------------------------------------------------------- GF trimming
uint32_t be(const bytevector &b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b.at(at + static_cast<size_t>(i));
    return v;
}

int trim_gf(const char *in, const char *out, size_t limit) {
    const bytevector b = support::readfile(in);
    if (b.empty())
        throw std::runtime_error(std::string("cannot read ") + in);
    size_t i = b.size() - 1;
    while (b.at(i) == 223)
        --i;
    const size_t q = be(b, i - 4, 4);
    if (b.at(q) != testlib::gf::post)
        throw std::runtime_error("no GF postamble");
    struct loc {
        size_t at, len;
        uint32_t ptr;
    };
    std::vector<loc> locs;
    size_t p = q + 37; // post, p, ds, cs, hppp, vppp and the box
    while (b.at(p) != testlib::gf::postpost) {
        const uint8_t op = b.at(p);
        if (op == testlib::gf::noop) {
            ++p;
            continue;
        }
        const size_t len = op == testlib::gf::charloc ? 18 : 11;
        locs.push_back({p, len, be(b, p + len - 4, 4)});
        p += len;
    }
    // Keep everything before the first character that starts past the limit: characters are
    // written one after another, so the kept bytes hold whole characters only.
    size_t cut = q;
    for (const loc &l : locs)
        if (l.ptr > limit && l.ptr < cut)
            cut = l.ptr;
    testlib::bytesink s;
    s.raw(bytevector(b.begin(), b.begin() + static_cast<long>(cut)));
    const size_t post = s.size();
    s.raw(bytevector(b.begin() + static_cast<long>(q), b.begin() + static_cast<long>(q + 37)));
    s.patch(post + 1, 4, static_cast<uint32_t>(cut));
    for (const loc &l : locs)
        if (l.ptr < cut)
            s.raw(bytevector(b.begin() + static_cast<long>(l.at),
                             b.begin() + static_cast<long>(l.at + l.len)));
    s.u8(testlib::gf::postpost);
    s.be(4, static_cast<uint32_t>(post));
    s.u8(testlib::gf::id);
    for (int k = 0; k < 4 || s.size() % 4; ++k)
        s.u8(223);
    support::writefile(out, s.bytes());
    return 0;
}
void fixture_files(const fs::path &dir) {
    fs::create_directories(dir / "fonts" / "174");
    fs::create_directories(dir / "fonts" / "868");
    support::writefile(dir / "font.dvi", fixtures::allchars_dvi());
    support::writefile(dir / "t.dvi", fixtures::missing_dvi());
    support::writefile(dir / "fonts" / "174" / "f.pk", fixtures::small_pk());
    support::writefile(dir / "fonts" / "174" / "g.gf", fixtures::small_gf());
    support::writefile(dir / "fonts" / "868" / "p.pxl", fixtures::small_pxl());
    for (const auto &[path, bytes] : fixtures::switches_files()) {
        fs::create_directories((dir / path).parent_path());
        support::writefile(dir / path, bytes);
    }
}
} // namespace

int main(int argc, char **argv) {
    try {
        if (argc == 5 && std::string(argv[1]) == "--trim-gf")
            return trim_gf(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
        if (argc == 3 && std::string(argv[1]) == "--fixtures") {
            fixture_files(argv[2]);
            return 0;
        }
        if (argc != 2) {
            std::fprintf(stderr, "usage: mkseeds DIR | mkseeds --trim-gf IN OUT MAXBYTES | "
                                 "mkseeds --fixtures DIR\n");
            return 2;
        }
        outdir = argv[1];
        dvi_seeds();
        pk_seeds();
        gf_seeds();
        pxl_seeds();
        sub_seeds();
        switches_seeds();
        preview_seeds();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mkseeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
