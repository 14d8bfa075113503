#include "fixtures.h"

#include <string>
#include <vector>

#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"
#include "testlib/pxlwriter.h"

namespace fixtures {

namespace {
using Art = std::vector<std::string>;

// 1 pt in scaled points, and the TFM width of half the design size.
constexpr int32_t pt = 1 << 16;
constexpr int32_t halfem = 1 << 19;

const Art glyph_a = {"..##..", ".#..#.", "#....#", "######", "#....#", "#....#"};
const Art glyph_b = {"#####.", "#....#", "#####.", "#....#", "#....#", "#####."};
const Art glyph_bar = {"##", "##", "##", "##", "##", "##", "##", "##"};
const Art glyph_g = {".###.", "#...#", "#...#", ".####", "....#", "....#", "####."};
const Art glyph_dots = {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#."};

Art wide_glyph() {
    // 40 columns: its rows take two words.
    Art a;
    for (int r = 0; r < 5; ++r)
        a.push_back(std::string(40, r % 2 ? '.' : '#'));
    a[2][0] = a[2][39] = '#';
    return a;
}
} // namespace

testlib::bytevector small_pk() {
    testlib::pkwriter pk;
    pk.character(testlib::pkchar('A', glyph_a, 0, 5, halfem, 7));
    pk.character(testlib::pkchar('B', glyph_b, 0, 5, halfem, 7));
    pk.special("fuzz");
    pk.character(testlib::pkchar('I', glyph_bar, 0, 7, halfem / 2, 3));
    testlib::pkcharacter g = testlib::pkchar('g', glyph_g, 0, 3, halfem, 6);
    g.dyn_f = 14;
    pk.character(g);
    pk.noop();
    pk.character(testlib::pkchar('W', wide_glyph(), 1, 4, 2 * halfem, 42));
    testlib::pkcharacter d = testlib::pkchar('.', glyph_dots, 0, 3, halfem, 8);
    d.form = testlib::pkform::extendedshort;
    pk.character(d);
    pk.yyy(12345);
    testlib::pkcharacter l = testlib::pkchar(200, glyph_a, 0, 5, halfem, 7);
    l.form = testlib::pkform::longform;
    pk.character(l);
    pk.character(testlib::pkchar(' ', {}, 0, 0, halfem / 2, 4));
    return pk.finish();
}

testlib::bytevector small_gf() {
    testlib::gfwriter gf;
    gf.character(testlib::gfchar('A', glyph_a, 0, 5, halfem, 7));
    gf.special("fuzz");
    gf.character(testlib::gfchar('B', glyph_b, 0, 5, halfem, 7));
    testlib::gfcharacter g = testlib::gfchar('g', glyph_g, 0, 3, halfem, 6);
    g.boc = testlib::gfboc::boc;
    g.noopbetween = true;
    gf.character(g);
    gf.character(testlib::gfchar('W', wide_glyph(), 1, 4, 2 * halfem, 42));
    // Code 321 is 'A' again modulo 256: chained by its back pointer.
    gf.character(testlib::gfchar(321, glyph_dots, 0, 3, halfem, 8));
    gf.character(testlib::gfchar('I', glyph_bar, 0, 7, halfem / 2, 3));
    return gf.finish();
}

testlib::bytevector small_pxl() {
    testlib::pxlwriter pxl;
    pxl.character(testlib::pxlglyph('A', glyph_a, 0, 5, halfem));
    pxl.character(testlib::pxlglyph('B', glyph_b, 0, 5, halfem));
    pxl.character(testlib::pxlglyph('g', glyph_g, 0, 3, halfem));
    pxl.character(testlib::pxlglyph('W', wide_glyph(), 1, 4, 2 * halfem));
    pxl.character(testlib::pxlglyph('I', glyph_bar, 0, 7, halfem / 2));
    return pxl.finish();
}

testlib::dvifont font(uint32_t k, const std::string &name, uint32_t scaled) {
    testlib::dvifont f;
    f.k = k;
    f.name = name;
    f.scaled = scaled;
    f.design = 10u << 16;
    return f;
}

testlib::bytevector allchars_dvi() {
    testlib::dviwriter d;
    d.bop(1);
    // The checksum of the seeds forms.pk, shapes.gf and wide.pxl: fonts with another nonzero
    // checksum get the checksum warning.
    testlib::dvifont f = font(0, "f");
    f.checksum = 0x12345678;
    d.fntdef(f);
    d.fnt(0);
    // Sixteen lines of sixteen characters, each line in its own group.
    for (int line = 0; line < 16; ++line) {
        d.push();
        d.down(line * 28 * pt);
        for (int i = 0; i < 16; ++i) {
            const int c = 16 * line + i;
            if (c % 5 == 4)
                d.put(1, static_cast<uint32_t>(c));
            else
                d.setchar(static_cast<uint32_t>(c));
            d.right(14 * pt);
        }
        d.pop();
    }
    d.down(470 * pt);
    d.setrule(2 * pt, 100 * pt);
    d.w(3 * pt);
    d.setchar('A');
    d.w0();
    d.x(pt / 3);
    d.setchar('B');
    d.x0();
    d.putrule(pt / 10, 3 * pt);
    d.y(-5 * pt);
    d.setchar('g');
    d.y0();
    d.z(pt / 7);
    d.setchar('W');
    d.z0();
    d.right(-40 * pt);
    d.set(2, 0x100 + 'I'); // set2: the code is cut to 8 bits
    d.eop();

    // Characters across the page edges: left, right, top and bottom.
    d.bop(2);
    d.fnt(0);
    const int32_t spots[][2] = {{-80, 0}, {560, 300}, {200, -80}, {300, 780}, {-75, 780}};
    for (const auto &s : spots) {
        d.push();
        d.right(s[0] * pt);
        d.down(s[1] * pt);
        for (uint32_t c : {65u, 87u, 103u, 0u, 255u, 200u, 73u})
            d.setchar(c);
        d.pop();
    }
    d.eop();
    return d.finish();
}

testlib::bytevector missing_dvi() {
    testlib::dviwriter d;
    d.bop(1);
    d.fntdef(font(0, "missing"));
    d.fntdef(font(1, "other", 12u << 16));
    d.fnt(0);
    for (uint32_t c : {65u, 66u, 103u, 87u, 73u, 200u})
        d.setchar(c); // A B g W I ...
    d.down(20 * pt);
    d.fnt(1);
    for (uint32_t c : {65u, 66u, 103u, 87u, 73u, 200u})
        d.setchar(c); // A B g W I ...
    d.eop();
    return d.finish();
}

namespace {
testlib::bytevector text(const std::string &s) { return testlib::bytevector(s.begin(), s.end()); }
} // namespace

void write(testlib::dviwriter &d, const std::string &s) {
    for (unsigned char c : s) {
        if (c == ' ')
            d.right(3 * pt);
        else
            d.setchar(c);
    }
}

std::vector<std::pair<std::string, testlib::bytevector>> switches_files() {
    std::vector<std::pair<std::string, testlib::bytevector>> files;

    testlib::dviwriter d;
    // Page 1: every font; "missing" is found only through a substitution file, "other" never.
    d.bop(1);
    const char *names[] = {"f", "g", "p", "missing", "other"};
    for (uint32_t k = 0; k < 5; ++k)
        d.fntdef(font(k, names[k]));
    d.fntdef(font(5, "f", 12u << 16));
    for (uint32_t k = 0; k < 6; ++k) {
        d.push();
        d.down(static_cast<int32_t>(k) * 24 * pt);
        d.fnt(k);
        write(d, "AB gW I.");
        d.pop();
    }
    d.down(200 * pt);
    d.setrule(3 * pt, 200 * pt);
    d.eop();
    // Page 2: characters and rules across the four edges, where -x and -y move them off.
    d.bop(2);
    d.fnt(0);
    const int32_t spots[][2] = {{-70, 0}, {470, 100}, {100, -70}, {200, 650}, {-70, 650}};
    for (const auto &s : spots) {
        d.push();
        d.right(s[0] * pt);
        d.down(s[1] * pt);
        write(d, "WAgIB");
        d.setrule(40 * pt, 60 * pt);
        d.pop();
    }
    d.eop();
    // Page 3: negative counters and specials.
    d.bop({-3, 7, 0, 0, 0, 0, 0, 0, 0, -1});
    d.fnt(1);
    d.special("color push");
    write(d, "gg AA");
    d.fnt(2);
    write(d, " WW");
    d.eop();
    // Page 4: a definition in the page (read there with -p) of a font defined before.
    d.bop(4);
    d.fntdef(font(6, "g", 11u << 16));
    d.fnt(6);
    write(d, "ABgW");
    d.fnt(3);
    write(d, " AB");
    d.eop();
    // Page 5: blank.
    d.bop(5);
    d.eop();
    files.emplace_back("sw.dvi", d.finish());

    testlib::dviwriter t;
    for (int p = 1; p <= 2; ++p) {
        t.bop(p);
        t.fntdef(font(9, "f"));
        t.fnt(9);
        write(t, p == 1 ? "BAg" : "WIW");
        t.fntdef(font(8, "missing", 12u << 16));
        t.fnt(8);
        write(t, "A");
        t.eop();
    }
    files.emplace_back("two.dvi", t.finish());

    files.emplace_back("sw.sub", text("missing -> f\nother 1042 -> g 1042\n"));
    files.emplace_back("alt.sub", text("% for -falt.sub\nmissing 868 -> p 868\nmissing -> g\n"));
    files.emplace_back("inputs/texfonts.sub", text("missing -> g\nother -> f\n"));

    // The resolutions (or, for PXL, magnification numbers) of a 10 pt font at -m0 (868),
    // -m1 (1042), -m2 (1250), -m-1 (723) and -m1000.
    for (const char *res : {"174", "208", "250", "145", "200"})
        files.emplace_back(fontdir + res + "/f.pk", small_pk());
    for (const char *res : {"174", "208"})
        files.emplace_back(fontdir + res + "/g.gf", small_gf());
    for (const char *mag : {"868", "1042", "1000"})
        files.emplace_back(fontdir + mag + "/p.pxl", small_pxl());
    return files;
}

} // namespace fixtures
