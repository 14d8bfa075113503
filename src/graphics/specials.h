// dvips's \special forms: what a special says, read without side effects.
// The page program (psprogram.h) and the per-file state (graphics.h) act on
// it; nothing here touches a file or a process.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class sform {
    other,      // not one of dvips's: reported as the design reports every special
    psfile,     // PSfile=NAME KEYS, psfile=NAME KEYS
    ps,         // ps:TEXT, positioned; also ps: plotfile NAME
    psraw,      // ps::TEXT, positioned only with [begin]
    quote,      // "TEXT, inside @beginspecial ... @endspecial
    bang,       // !TEXT, prologue code
    header,     // header=FILE, header={FILE} pre={...} post={...}
    color,      // color push SPEC, color pop, color SPEC
    background, // background SPEC
    landscape,  // landscape
    papersize,  // papersize=W,H
};

enum class colourop { set, push, pop };

struct psspecial {
    sform form = sform::other;
    std::string code;        // the PostScript of ps:, ps::, ", !; a colour's code
    bool positioned = false; // the current point is set to the DVI position first
    bool plotfile = false;   // ps: plotfile NAME
    std::string file;        // PSfile, plotfile and header file name
    std::vector<std::pair<std::string, std::string>> keys; // PSfile keys, in order
    std::string pre, post;                                 // header= extended form
    colourop op = colourop::set;
    bool black = false; // a colour that is black
    bool white = false; // a colour that is white
    std::string error;  // why the special cannot be used (then it draws nothing)
};

// Reads a \special's text. Only the form's own syntax is checked here; the
// code is PostScript for Ghostscript to judge.
psspecial parsespecial(std::string_view text);

// A colour SPEC (rgb 1 0 0, cmyk .., gray .., hsb .., a colour name of
// color.pro, or "PostScript) as PostScript; false when it is none of these.
bool colourcode(std::string_view colour, std::string &code, bool &black, bool &white);

// Whether the code of a ps: or ps:: special certainly draws nothing:
// hyperref's SDict begin ... end blocks of pdfmarks and link bookkeeping.
bool drawsnothing(std::string_view code);

// Whether a name from a special may be looked for: not empty, relative,
// without a ".." part, not a command (backquote) and not an option ("-").
// Otherwise why not.
const char *refusedname(const std::string &name);
