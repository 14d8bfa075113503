// The reader of dvips's special forms, the colour specs, hyperref's blocks
// that draw nothing, and the file names a special may name.
#include <gtest/gtest.h>

#include "graphics/specials.h"

namespace {

// Each row is parsed once and compared field by field. The form, positioned and file columns are
// checked on every row, so an empty file column demands that no file was picked up.
TEST(Specials, FormsAndTheirFields) {
    // The rows come in near pairs that differ in one detail. Code after "ps:" keeps its leading
    // blank, but a bracketed word such as [nobreak] is taken off. With "ps::", [begin] makes the
    // special positioned while [end] and [nobreak] do not. A keyword must match as a whole word,
    // so "colorful" is other and not a colour.
    struct {
        const char *text;
        sform form;
        bool positioned;
        const char *code; // null: not checked
        const char *file;
    } cases[] = {
        {"ps: gsave 1 2", sform::ps, true, " gsave 1 2", ""},
        {"  ps:[nobreak]x", sform::ps, true, "x", ""},
        {"ps:: raw", sform::psraw, false, " raw", ""},
        {"ps::[begin] pgfo", sform::psraw, true, " pgfo", ""},
        {"ps::[end] pgfc", sform::psraw, false, " pgfc", ""},
        {"ps::[nobreak]x", sform::psraw, false, "x", ""},
        {"ps: plotfile data.ps", sform::ps, true, "", "data.ps"},
        {"\" newpath", sform::quote, true, " newpath", ""},
        {"!/foo 1 def", sform::bang, false, "/foo 1 def", ""},
        {"PSfile=\"a b.eps\" llx=0", sform::psfile, true, nullptr, "a b.eps"},
        {"psfile=x.eps", sform::psfile, true, nullptr, "x.eps"},
        {"header=pstricks.pro", sform::header, false, nullptr, "pstricks.pro"},
        {"header={my file.pro} pre={/a 1 def} post=x", sform::header, false, nullptr,
         "my file.pro"},
        {"color push rgb 1 0 0", sform::color, false, "1 0 0 TeXcolorrgb", ""},
        {"background gray .5", sform::background, false, ".5 TeXcolorgray", ""},
        {"landscape", sform::landscape, false, nullptr, ""},
        {"papersize=210mm,297mm", sform::papersize, false, nullptr, ""},
        {"html:<a>", sform::other, false, nullptr, ""},
        {"src:12 a.tex", sform::other, false, nullptr, ""},
        {"colorful", sform::other, false, nullptr, ""},
        {"pdf:dest", sform::other, false, nullptr, ""},
        {"", sform::other, false, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        psspecial sp = parsespecial(c.text);
        EXPECT_EQ(sp.form, c.form);
        EXPECT_EQ(sp.positioned, c.positioned);
        // Rows with a null code make no claim about that field; the test also keeps the null
        // pointer out of the comparison.
        if (c.code) {
            EXPECT_EQ(sp.code, c.code);
        }
        EXPECT_EQ(sp.file, c.file);
    }
    // Braces nest inside a value and only the outer pair is removed. A reader that stopped at the
    // first closing brace would give "/a {1" for pre and lose its place before post.
    psspecial h = parsespecial("header={my file.pro} pre={/a {1} def} post=x");
    EXPECT_EQ(h.pre, "/a {1} def");
    EXPECT_EQ(h.post, "x");
}

TEST(Specials, FigureKeysAreNumbersInOrder) {
    // One special mixes the spellings a key may have: URX comes back in lower case, the quotes
    // around 1440 are dropped, and clip, which takes no value, is kept with an empty one. The file
    // name is not among the keys.
    psspecial sp =
        parsespecial("PSfile=\"f.eps\" llx=-1.5 lly=0 URX=72 ury=1e2 rwi=\"1440\" angle=30 clip");
    EXPECT_TRUE(sp.error.empty()) << sp.error;
    std::vector<std::pair<std::string, std::string>> want = {
        {"llx", "-1.5"}, {"lly", "0"},    {"urx", "72"}, {"ury", "1e2"},
        {"rwi", "1440"}, {"angle", "30"}, {"clip", ""}};
    // Comparing whole vectors also fixes the order and the number of keys, not just their values.
    EXPECT_EQ(sp.keys, want);
    // A value that is not a number never reaches the program; an unknown key
    // is said.
    for (const char *bad : {"psfile=f.eps llx=1}exec", "psfile=f.eps llx=(x)",
                            "psfile=f.eps bogus=1", "psfile=f.eps rwi=", "PSfile="}) {
        psspecial b = parsespecial(bad);
        EXPECT_FALSE(b.error.empty()) << bad;
        // find_first_not_of gives 0 when the very first character cannot belong to a number, and
        // npos for an empty value. It looks no further than the start: "1}exec" would give 1 and
        // pass, which is why the check after the loop asks for no keys at all.
        for (const auto &k : b.keys)
            EXPECT_NE(k.second.find_first_not_of("0123456789.+-eE"), 0u) << bad;
    }
    EXPECT_TRUE(parsespecial("psfile=f.eps llx=1}exec").keys.empty());
}

// Black and white are judged by the resulting colour in each model: full K alone is black in cmyk,
// no ink is white, and hsb with brightness 0 is black whatever its hue and saturation. Raw
// PostScript after a quote passes through without the quote and counts as neither.
TEST(Specials, ColoursAndWhetherTheyAreBlackOrWhite) {
    struct {
        const char *colour;
        bool ok;
        const char *code;
        bool black, white;
    } cases[] = {
        {"rgb 1 0 0", true, "1 0 0 TeXcolorrgb", false, false},
        {"rgb 0 0 0", true, "0 0 0 TeXcolorrgb", true, false},
        {"rgb 1 1 1", true, "1 1 1 TeXcolorrgb", false, true},
        {"cmyk 0 0 0 1", true, "0 0 0 1 TeXcolorcmyk", true, false},
        {"cmyk 0 0 0 0", true, "0 0 0 0 TeXcolorcmyk", false, true},
        {"cmyk 0 1 1 0", true, "0 1 1 0 TeXcolorcmyk", false, false},
        {"gray 0", true, "0 TeXcolorgray", true, false},
        {"grey 1", true, "1 TeXcolorgray", false, true},
        {"gray .5", true, ".5 TeXcolorgray", false, false},
        {"hsb .5 1 0", true, ".5 1 0 TeXcolorhsb", true, false},
        {"Black", true, "Black", true, false},
        {"White", true, "White", false, true},
        {"Maroon", true, "Maroon", false, false},
        {"\"0.5 setgray", true, "0.5 setgray", false, false},
        {"rgb 1 0", false, "", false, false},
        {"rgb 1 0 0 0", false, "", false, false},
        {"rgb 1 0 x", false, "", false, false},
        {"gray 1}", false, "", false, false},
        {"Red exec", false, "", false, false},
        {"Re(d)", false, "", false, false},
        {"", false, "", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colour);
        std::string code;
        // Both flags start true, so a call that left them untouched would fail on the rows that
        // expect false.
        bool black = true, white = true;
        ASSERT_EQ(colourcode(c.colour, code, black, white), c.ok);
        // For a refused colour only the return value is checked; the other columns of those rows
        // are fillers.
        if (!c.ok)
            continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(black, c.black);
        EXPECT_EQ(white, c.white);
    }
    // A word after "color" that is neither push nor pop is itself the colour and sets it. A
    // malformed colour, here one component where rgb needs three, shows up in the special's error.
    EXPECT_EQ(parsespecial("color pop").op, colourop::pop);
    EXPECT_EQ(parsespecial("color push Red").op, colourop::push);
    EXPECT_EQ(parsespecial("color Red").op, colourop::set);
    EXPECT_FALSE(parsespecial("color push rgb 1").error.empty());
}

// hyperref's blocks draw nothing; whatever else may paint is drawn.
TEST(Specials, WhatDrawsNothing) {
    // Strings with escaped or nested parentheses, dictionaries and arrays must all be read past
    // correctly. The last block contains show and still counts as quiet: its clip path is the
    // single point 0 0, so the dot at 72 72 leaves no mark.
    for (const char *quiet :
         {"SDict begin [/Subtype /Link /Dest (page.1) /H /I /Border [0 0 1] /C [1 0 0] H.B /ANN "
          "pdfmark end",
          "SDict begin H.S end", "SDict begin 14.5 H.A end", "SDict begin H.R end",
          "SDict begin [/View [/XYZ H.V] /Dest (Doc-Start) cvn /DEST pdfmark end",
          "SDict begin [/Count -0 /Dest (sec\\(1\\)) cvn /Title (A (nested) title) /OUT pdfmark "
          "end",
          " SDict begin [ /Action << /S /GoTo >> /ANN pdfmark end ",
          "SDict begin [ {ThisPage}<</Trans << /S /R >> >> /PUT pdfmark end",
          "SDict begin [ {Catalog}<<>> /PUT pdfmark end",
          "SDict begin [/Color [.5 .5 .5]/H /N/Border [0 0 0]BorderArrayPatch/Subtype /Link/Dest "
          "(Navigation1) cvn H.B /ANN pdfmark end",
          "SDict begin /product where{pop product(Distiller)search{pop pop pop "
          "version(.)search{exch pop exch pop(3011)eq{gsave newpath 0 0 moveto closepath "
          "clip/Courier findfont 10 scalefont setfont 72 72 moveto(.)show grestore}if}{pop}"
          "ifelse}{pop}ifelse}if end"})
        EXPECT_TRUE(drawsnothing(quiet)) << quiet;
    // Anything not recognised counts as drawing: a painting operator after a quiet word, exec, an
    // unclosed brace or string, a comment, a missing end, and even empty text.
    for (const char *drawn :
         {"SDict begin 0 0 moveto 10 10 lineto stroke end", "SDict begin {fill} exec end",
          "SDict begin [ {fill} ] /PUT pdfmark exec end", "SDict begin {H.S end",
          "SDict begin H.S fill end", "SDict begin (unclosed H.S end", "SDict begin H.S",
          "gsave 1 0 0 setrgbcolor", "SDict begin % H.S\n end", "SDict begin /x load exec end", "",
          "SDict"})
        EXPECT_FALSE(drawsnothing(drawn)) << drawn;
}

TEST(Specials, FileNamesThatAreRefused) {
    // The result is null for an accepted name. Two dots matter only as a whole path component, so
    // "a..b.eps" and "..x/y" pass while "a/.." is refused.
    for (const char *ok : {"fig.eps", "sub/fig.eps", "a..b.eps", "..x/y", "x../y"})
        EXPECT_EQ(refusedname(ok), nullptr) << ok;
    for (const char *bad : {"", "`gunzip -c x.eps.gz`", "/etc/passwd", "../x.eps", "a/../../x",
                            "a/..", "..", "-format=x"})
        EXPECT_NE(refusedname(bad), nullptr) << bad;
    // Length and control characters are tested apart from the table: 2000 harmless letters are too
    // many, and a line break inside an otherwise plain name is enough to refuse it.
    EXPECT_NE(refusedname(std::string(2000, 'a')), nullptr);
    EXPECT_NE(refusedname(std::string("a\nb")), nullptr);
}

} // namespace
