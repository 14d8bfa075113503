/*
 * Reads the text of a \special into a psspecial record and answers two questions about specials:
 * whether a block of code leaves the page unpainted, and whether a file name is refused.
 * parsespecial picks the form by the leading characters and hands the rest to a parser for that
 * form, which eats words, names and braced groups from the front of a string_view. A part that
 * cannot be used is reported as text in the record's error field, not by an exception, so callers
 * look there before using the other fields. parsespecial itself calls neither drawsnothing nor
 * refusedname; that is left to its callers. No state is kept between calls.
 */
#include "graphics/specials.h"

#include <cstdlib>
#include <cstring>

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the caller's text, as with trim and word, so that text must outlive
// it. An empty or all-blank input gives an empty view.
std::string_view trimleft(std::string_view s) {
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    return s;
}
std::string_view trim(std::string_view s) {
    s = trimleft(s);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// l must already be lower case: the letter c is folded, l is not. With c = 'P', 'P' - 'A' + 'a'
// equals 'p'. The folding covers ASCII alone and does not depend on the locale.
bool lower(char c, char l) { return c == l || (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == l); }

// A prefix compared without letter case (dvips takes PSfile= and psfile=).
bool nocaseprefix(std::string_view s, std::string_view lowerprefix) {
    // Without this length test the loop would index past the end of a short s.
    if (s.size() < lowerprefix.size())
        return false;
    for (size_t i = 0; i < lowerprefix.size(); ++i)
        if (!lower(s[i], lowerprefix[i]))
            return false;
    return true;
}

bool nocaseequal(std::string_view s, std::string_view lowerword) {
    return s.size() == lowerword.size() && nocaseprefix(s, lowerword);
}

// A plain decimal number as PostScript reads it: a sign, digits, one point,
// an exponent. Nothing else reaches the program from a key or a colour.
bool number(std::string_view s, double *value = nullptr) {
    // The text is copied into PostScript as it stands, so its length is bounded as well as its
    // form.
    if (s.empty() || s.size() > 40)
        return false;
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-')
        ++i;
    // Set by digits on either side of the point: "5.", ".5" and "-0.5" pass, while "." and "+"
    // alone are refused.
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, digits = true;
    }
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        bool exp = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, exp = true;
        if (!exp)
            return false;
    }
    // The whole text must have been consumed; "12pt" stops at the p and is refused, which also
    // keeps a delimiter or a second token out of the program.
    if (i != s.size())
        return false;
    if (value) {
        // strtod needs a terminating zero, which a string_view does not promise.
        std::string copy(s);
        *value = std::strtod(copy.c_str(), nullptr);
    }
    return true;
}

// The next word (up to white space) of s, which loses it.
std::string_view word(std::string_view &s) {
    s = trimleft(s);
    size_t n = 0;
    while (n < s.size() && !space(s[n]))
        ++n;
    // At the end of the text this is empty, which the loops of the callers take as their stop. The
    // white space after the word stays in s.
    std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

// A file name: quoted with " (graphicx) or a plain word.
std::string filename(std::string_view &s) {
    s = trimleft(s);
    if (!s.empty() && s.front() == '"') {
        // The search starts after the opening quote. From "my fig.eps" llx=0 with its quotes, the
        // name is my fig.eps and s keeps the blank and llx=0.
        size_t end = s.find('"', 1);
        // With no closing quote the name runs to the end of the text, and s becomes empty.
        if (end == std::string_view::npos)
            end = s.size();
        std::string name(s.substr(1, end - 1));
        s.remove_prefix(end < s.size() ? end + 1 : end);
        return name;
    }
    return std::string(word(s));
}

// A braced group {...} (nested braces kept), or a word.
std::string group(std::string_view &s) {
    s = trimleft(s);
    if (s.empty() || s.front() != '{')
        return std::string(word(s));
    // Depth rises to 1 at the opening brace, and the loop stops at the brace that brings it back
    // to 0. For {a{b}c} that is index 6, so the inner text is the five characters a{b}c. If the
    // braces never balance, everything after the first one is taken.
    int depth = 0;
    size_t i = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == '{')
            ++depth;
        else if (s[i] == '}' && --depth == 0)
            break;
    }
    std::string inner(s.substr(1, i > 0 ? i - 1 : 0));
    s.remove_prefix(i < s.size() ? i + 1 : s.size());
    return inner;
}

// Spelled in lower case because nocaseequal folds only its first argument. The table's spelling is
// also what goes into keys, so HSCALE=50 is stored as hscale with 50.
constexpr const char *psfilekeys[] = {"hoffset", "voffset", "hsize", "vsize", "hscale",
                                      "vscale",  "angle",   "llx",   "lly",   "urx",
                                      "ury",     "rwi",     "rhi",   "clip"};

void parsepsfile(std::string_view rest, psspecial &sp) {
    sp.form = sform::psfile;
    sp.positioned = true;
    sp.file = filename(rest);
    if (sp.file.empty())
        sp.error = "no file name";
    // Keys are kept in the order written, repeats included. An error does not stop the loop; a
    // later one replaces the message, and error stays set.
    for (;;) {
        std::string_view w = word(rest);
        if (w.empty())
            break;
        size_t eq = w.find('=');
        std::string_view key = w.substr(0, eq);
        // A word without = has an empty value. That is fine for clip, whose value is ignored, but
        // number refuses it for the other keys, so a bare llx is an error.
        std::string_view value = eq == std::string_view::npos ? "" : w.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        const char *known = nullptr;
        for (const char *k : psfilekeys)
            if (nocaseequal(key, k))
                known = k;
        if (!known) {
            sp.error = "unknown key " + std::string(key.substr(0, 40));
            continue;
        }
        if (std::strcmp(known, "clip") == 0) {
            sp.keys.emplace_back(known, "");
        } else if (!number(value)) {
            sp.error = std::string("bad value for ") + known;
        } else {
            sp.keys.emplace_back(known, std::string(value));
        }
    }
}

void parseheader(std::string_view rest, psspecial &sp) {
    sp.form = sform::header;
    rest = trimleft(rest);
    if (!rest.empty() && rest.front() == '{') {
        sp.file = group(rest);
        for (;;) {
            // r is a trial copy: rest moves on only after pre= or post= has matched. The two may
            // come in either order, a repeat replaces the earlier text, and the first other word
            // ends the loop.
            std::string_view r = trimleft(rest);
            if (nocaseprefix(r, "pre=")) {
                r.remove_prefix(4);
                sp.pre = group(r);
            } else if (nocaseprefix(r, "post=")) {
                r.remove_prefix(5);
                sp.post = group(r);
            } else {
                break;
            }
            rest = r;
        }
    } else {
        sp.file = filename(rest);
    }
    if (sp.file.empty())
        sp.error = "no file name";
}

void parsecolour(std::string_view rest, psspecial &sp, bool background) {
    sp.form = background ? sform::background : sform::color;
    rest = trimleft(rest);
    if (!background) {
        // The first word is taken from a copy, so that for a plain colour such as rgb 1 0 0 rest
        // still begins with the model name. After push, rest moves past that word; after pop the
        // remaining text is ignored and code stays empty.
        std::string_view r = rest;
        std::string_view w = word(r);
        if (w == "pop") {
            sp.op = colourop::pop;
            return;
        }
        if (w == "push") {
            sp.op = colourop::push;
            rest = r;
        }
    }
    if (!colourcode(trim(rest), sp.code, sp.black, sp.white))
        sp.error = "unknown colour " + std::string(trim(rest).substr(0, 60));
}

} // namespace

// Turns a colour into PostScript that can be run as it is. On false, code may already hold some
// operands, so it must not be used; black and white are then both false.
bool colourcode(std::string_view colour, std::string &code, bool &black, bool &white) {
    black = white = false;
    colour = trimleft(colour);
    // Raw PostScript is passed through unread, so neither black nor white is claimed for it, even
    // if it sets one of them.
    if (!colour.empty() && colour.front() == '"') {
        code = std::string(colour.substr(1));
        return true;
    }
    std::string_view rest = colour;
    std::string_view model = word(rest);
    struct modelinfo {
        const char *name;
        const char *op;
        int n;
    };
    static constexpr modelinfo models[] = {{"rgb", "TeXcolorrgb", 3},
                                           {"cmyk", "TeXcolorcmyk", 4},
                                           {"gray", "TeXcolorgray", 1},
                                           {"grey", "TeXcolorgray", 1},
                                           {"hsb", "TeXcolorhsb", 3}};
    for (const modelinfo &m : models) {
        if (model != m.name)
            continue;
        double v[4] = {};
        code.clear();
        for (int i = 0; i < m.n; ++i) {
            // Operands are copied as written and the operator follows them, as PostScript takes
            // its operands from the stack: cmyk 0 0 0 1 becomes 0 0 0 1 TeXcolorcmyk. Too few
            // operands end in an empty word, which number refuses.
            std::string_view w = word(rest);
            if (!number(w, &v[i]))
                return false;
            code += std::string(w) + " ";
        }
        // Text left after the operands refuses the colour, so nothing unchecked can follow them.
        if (!trim(rest).empty())
            return false;
        code += m.op;
        const std::string_view name = m.name;
        if (name == "rgb") {
            black = v[0] == 0 && v[1] == 0 && v[2] == 0;
            white = v[0] == 1 && v[1] == 1 && v[2] == 1;
        } else if (name == "cmyk") {
            // Full black ink is black whatever the other inks are, and so are the three colour
            // inks all at full.
            black = v[3] == 1 || (v[0] == 1 && v[1] == 1 && v[2] == 1);
            white = v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0;
        } else if (name == "hsb") {
            // In hsb, zero brightness is black for any hue and saturation; white needs full
            // brightness and no saturation.
            black = v[2] == 0;
            white = v[1] == 0 && v[2] == 1;
        } else {
            black = v[0] == 0;
            white = v[0] == 1;
        }
        return true;
    }
    // A colour name of color.pro: letters and digits only, so that it is
    // one PostScript name and nothing more.
    if (model.empty() || model.size() > 64 || !trim(rest).empty())
        return false;
    for (char c : model)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    code = std::string(model);
    // Only these two exact spellings set the flags; another name gives code with both false.
    black = model == "Black";
    white = model == "White";
    return true;
}

psspecial parsespecial(std::string_view text) {
    psspecial sp;
    std::string_view s = trimleft(text);
    // ps:: must be tested before ps:, which is a prefix of it and would leave a stray colon at the
    // start of the code.
    if (s.substr(0, 4) == "ps::") {
        sp.form = sform::psraw;
        std::string_view r = s.substr(4);
        // One tag is removed in each case, but [begin] alone asks for the position; code after
        // [end], [nobreak] or no tag carries on from wherever the current point is.
        if (r.substr(0, 7) == "[begin]") {
            sp.positioned = true;
            r.remove_prefix(7);
        } else if (r.substr(0, 5) == "[end]") {
            r.remove_prefix(5);
        } else if (r.substr(0, 9) == "[nobreak]") {
            r.remove_prefix(9);
        }
        sp.code = std::string(r);
    } else if (s.substr(0, 3) == "ps:") {
        sp.form = sform::ps;
        sp.positioned = true;
        std::string_view r = s.substr(3);
        for (std::string_view tag : {"[begin]", "[end]", "[nobreak]"})
            if (r.substr(0, tag.size()) == tag) {
                r.remove_prefix(tag.size());
                break;
            }
        // The look for plotfile eats a copy, so ordinary code keeps its text unchanged, leading
        // blanks included.
        std::string_view probe = r;
        if (word(probe) == "plotfile") {
            sp.plotfile = true;
            sp.file = filename(probe);
            if (sp.file.empty())
                sp.error = "no file name";
        } else {
            sp.code = std::string(r);
        }
    } else if (!s.empty() && s.front() == '"') {
        sp.form = sform::quote;
        sp.positioned = true;
        sp.code = std::string(s.substr(1));
    } else if (!s.empty() && s.front() == '!') {
        sp.form = sform::bang;
        sp.code = std::string(s.substr(1));
    } else if (nocaseprefix(s, "psfile=")) {
        parsepsfile(s.substr(7), sp);
    } else if (nocaseprefix(s, "header=")) {
        // A word must end after color, or text such as colors would be read as a colour. The size
        // test comes first, so s[5] is read only when it exists.
        parseheader(s.substr(7), sp);
    } else if (s.substr(0, 5) == "color" && (s.size() == 5 || space(s[5]))) {
        parsecolour(s.substr(5), sp, false);
    } else if (s.substr(0, 10) == "background" && (s.size() == 10 || space(s[10]))) {
        parsecolour(s.substr(10), sp, true);
    } else if (nocaseequal(trim(s), "landscape")) {
        sp.form = sform::landscape;
    } else if (nocaseprefix(s, "papersize=")) {
        // The size itself is not parsed; just the form is recorded.
        sp.form = sform::papersize;
    }
    return sp;
}

// hyperref's dvips driver writes its links, anchors and outlines as
// "SDict begin ... end" blocks that call pdfmark and its H.* bookkeeping
// procedures. A block made only of those names, literals and numbers
// cannot paint; anything else may (a procedure an earlier ! special made
// could draw), and is drawn.
bool drawsnothing(std::string_view code) {
    static constexpr std::string_view allowed[] = {
        "pdfmark",          "H.S",     "H.R", "H.A", "H.B", "H.L", "H.V", "H.Z", "cvn",
        "BorderArrayPatch", "ThisPage"};
    std::string_view s = trim(code);
    // hyperref's check for Acrobat Distiller, on the first page: it paints
    // only there.
    static constexpr std::string_view distiller =
        "SDict begin /product where{pop product(Distiller)search";
    if (s.substr(0, distiller.size()) == distiller)
        return true;
    if (s.substr(0, 5) != "SDict" || s.size() < 9)
        return false;
    // The names and numbers met outside braces, in order; strings, literal names and brackets are
    // stepped over. For SDict begin [/Count 3 /Title (A) /OUT pdfmark end this becomes SDict,
    // begin, 3, pdfmark, end, and the block is accepted.
    std::vector<std::string_view> names;
    size_t i = 0;
    int braces = 0; // names in a procedure are objects here, not run
    while (i < s.size()) {
        char c = s[i];
        if (space(c)) {
            ++i;
        } else if (c == '(') {
            // A string, with nesting and escapes.
            int depth = 0;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\') {
                    // This steps onto the escaped character and the loop's own increment steps
                    // past it, so an escaped parenthesis does not change the depth.
                    ++i;
                    continue;
                }
                if (s[i] == '(')
                    ++depth;
                else if (s[i] == ')' && --depth == 0)
                    break;
            }
            // The string was never closed, so the rest of the code cannot be judged and the answer
            // is the cautious one.
            if (i >= s.size())
                return false;
            // Tested before the single < below, which would otherwise take a dictionary's opening
            // for a hex string and skip what stands inside it.
            ++i;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
            i += 2;
        } else if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
            i += 2;
        } else if (c == '<') {
            size_t end = s.find('>', i);
            if (end == std::string_view::npos)
                return false;
            i = end + 1;
        } else if (c == '[' || c == ']') {
            ++i;
        } else if (c == '{' || c == '}') {
            // pdfmark's named objects ({Catalog}, {ThisPage}): a procedure
            // is an object here, and nothing in these blocks runs it.
            braces += c == '{' ? 1 : -1;
            if (braces < 0)
                return false;
            ++i;
        } else if (c == ')' || c == '>' || c == '%') {
            // A stray closer means the scan has lost the structure, and a % comment is not
            // interpreted; either way the block is treated as one that may draw.
            return false;
        } else {
            size_t j = i;
            while (j < s.size() && !space(s[j]) && !std::strchr("()<>[]{}/%", s[j]))
                ++j;
            // The scan above stops at once on the slash itself, so a literal name is scanned again
            // from the character after it. It is not collected, since it is pushed and not run.
            if (c == '/') {
                j = i + 1;
                while (j < s.size() && !space(s[j]) && !std::strchr("()<>[]{}/%", s[j]))
                    ++j;
            } else if (j > i && braces == 0) {
                names.push_back(s.substr(i, j - i));
            }
            // A zero byte matches the terminator that strchr also searches, which leaves j equal
            // to i; the step of one keeps the loop moving.
            i = j > i ? j : i + 1;
        }
    }
    if (braces != 0 || names.size() < 3 || names[0] != "SDict" || names[1] != "begin" ||
        names.back() != "end")
        return false;
    // The first two names and the last have been checked, so the loop covers those between them. A
    // second end there is not in the list and refuses the block, which keeps the one begin paired
    // with the one end.
    for (size_t k = 2; k + 1 < names.size(); ++k) {
        std::string_view n = names[k];
        if (number(n))
            continue;
        bool ok = false;
        for (std::string_view a : allowed)
            ok = ok || n == a;
        if (!ok)
            return false;
    }
    return true;
}

// Returns null when the name may be used, otherwise a constant string with the reason, which the
// caller must not free. The first test that fails gives the reason.
const char *refusedname(const std::string &name) {
    if (name.empty())
        return "no file name";
    if (name.front() == '`')
        return "a command, which is never run";
    if (name.front() == '/')
        return "an absolute name";
    if (name.front() == '-')
        return "a name that begins with -";
    if (name.size() > 1024)
        return "a name longer than 1024 characters";
    for (char c : name)
        if (c == 0 || c == '\n' || c == '\r')
            return "a name with a control character";
    size_t start = 0;
    // Each part between slashes is compared whole, so a/../b is refused but a..b passes. The <=
    // lets a name ending in a slash have an empty last part, and start never exceeds the size,
    // where compare would throw.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return "a name with a .. part";
        start = end + 1;
    }
    return nullptr;
}
