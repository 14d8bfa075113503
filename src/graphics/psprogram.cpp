#include "graphics/psprogram.h"

#include <charconv>
#include <cstdio>

namespace {

// The driver's procedures, in DvidotDict (below TeXDict on the dictionary
// stack during a page, so dvips's names come first).
//  dverr  reports the error that stopped a special on standard output as
//         "%%[dvidot-error NAME in COMMAND]", for the driver to warn about.
//  dvs    MARKER dvs: runs the text that follows, up to MARKER, as a file of
//         its own inside stopped (so inline data read with currentfile
//         works); after an error the stacks are put back as they were and
//         the rest of the text is skipped.
//  dvp    the same for the whole page, which dvend then ends: the stacks put
//         back, eop, and a showpage whatever eop does.
//  dvC    x y code dvC: a glyph of the current font with its reference
//         point at x y. Each TeX font is a Type 3 font (dvFont) whose
//         characters are image masks of the driver's rasters, cached by
//         Ghostscript like dvips's bitmap fonts.
constexpr const char *procedures = R"PS(/DvidotDict 64 dict def DvidotDict begin
/dverr{(%%[dvidot-error )print $error/errorname get ==only( in )print
$error/command get ==only(]\n)print flush}bind def
/dvs{currentfile exch 0 exch/SubFileDecode filter DvidotDict/Fs 2 index put
count 1 sub DvidotDict exch/Os exch put countdictstack DvidotDict exch/Ds exch put
{cvx exec}stopped{DvidotDict/dverr get exec
count DvidotDict/Os get sub dup 0 gt{{pop}repeat}{pop}ifelse
countdictstack DvidotDict/Ds get sub dup 0 gt{{end}repeat}{pop}ifelse}if
DvidotDict/Fs get flushfile}bind def
/dvp{currentfile exch 0 exch/SubFileDecode filter DvidotDict/Fp 2 index put
count 1 sub DvidotDict exch/Op exch put countdictstack DvidotDict exch/Dp exch put
{cvx exec}stopped{DvidotDict/dverr get exec}if
DvidotDict/Fp get flushfile}bind def
/dvend{count DvidotDict/Op get sub dup 0 gt{{pop}repeat}{pop}ifelse
{countdictstack DvidotDict/Dp get le{exit}if end}loop
countdictstack DvidotDict/Dp get lt{cleardictstack DvidotDict begin TeXDict begin}if
{eop}stopped{showpage}if end end}bind def
/cs 256 array def 0 1 255{cs exch dup 1 string dup 0 4 -1 roll put put}for
/dvC{DvidotDict/cs get exch get 3 1 roll moveto show}bind def
/dvFont{8 dict begin/FontType 3 def/FontMatrix[1 0 0 1 0 0]def/FontBBox[0 0 0 0]def
/Encoding StandardEncoding def/Glyphs 256 array def
/BuildChar{exch/Glyphs get exch get dup null eq{pop 0 0 setcharwidth}{dup 5 get aload pop
0 0 6 2 roll setcachedevice 0 5 getinterval aload pop imagemask}ifelse}bind def
currentdict end definefont}bind def
/dvR{rectfill}bind def
/dvF{/.setfilladjust2 where{pop 0 0 .setfilladjust2}if}bind def
end
)PS";

std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

} // namespace

std::string contained(std::string_view proc, std::string_view text) {
    // The marker is a comment line to PostScript, so a marker that the text
    // does not hold ends exactly this text.
    std::string marker;
    for (unsigned n = 0;; ++n) {
        marker = "%%dvidot-end-" + std::to_string(n) + "%%";
        if (text.find(marker) == std::string_view::npos)
            break;
    }
    std::string out = "(" + marker + ") " + std::string(proc) + "\n";
    out += text;
    out += "\n" + marker + "\n";
    return out;
}

std::string prologue(const prologue_files &files, double res, double dvimag) {
    std::string p = "%!PS-Adobe-2.0\n";
    p += files.texpro;
    p += "\n";
    p += files.specialpro;
    p += "\n";
    p += files.colorpro;
    p += "\n";
    // @start takes the page's width and height in scaled points, the
    // magnification (1000 = 1), the two resolutions and a name.
    const double sp = 72.27 * 65536.0 / res;
    p += "TeXDict begin " + num(1472 * sp) + " " + num(2016 * sp) + " " + num(dvimag * 1000) + " " +
         num(res) + " " + num(res) + " (dvidot) @start end\n";
    p += procedures;
    return p;
}

std::string bangcode(std::string_view code) {
    return "TeXDict begin @defspecial\n" + contained("DvidotDict/dvs get exec", code) +
           "@fedspecial end\n";
}

std::string headercode(std::string_view pre, std::string_view text, std::string_view post) {
    std::string all;
    if (!pre.empty())
        all += contained("DvidotDict/dvs get exec", pre);
    all += contained("DvidotDict/dvs get exec", text);
    if (!post.empty())
        all += contained("DvidotDict/dvs get exec", post);
    return all;
}

void pageprogram::begin(std::string_view background, std::string_view colour) {
    used_.clear();
    body_.clear();
    ++pageno_;
    curfont_ = -1;
    // bop's own origin is replaced by the frame's: the driver's positions
    // are already device pixels of the frame.
    head_ = "DvidotDict begin TeXDict begin 1 0 bop [1 0 0 1 0 0] setmatrix dvF\n";
    if (!background.empty())
        head_ += contained("dvs", "gsave " + std::string(background) + " clippath fill grestore");
    if (!colour.empty())
        head_ += contained("dvs", colour);
}

void pageprogram::glyph(const void *font, int code, int hh, int vv, int xoffp, int yoffp, int w,
                        int h, const uint32_t *raster, int rowwords) {
    auto [f, newfont] = fonts_.try_emplace(font, static_cast<int>(fonts_.size()));
    std::string fname("F");
    fname += std::to_string(f->second);
    if (newfont) {
        defs_.push_back("DvidotDict/" + fname + "/dvidot" + fname +
                        " DvidotDict/dvFont get exec put\n");
        sent_.push_back(0);
        stamp_.push_back(0);
        fontdef_.push_back(static_cast<int>(defs_.size()) - 1);
    }
    auto [it, added] = glyphs_.try_emplace({font, code}, static_cast<int>(defs_.size()));
    const int id = it->second;
    if (added) {
        static const char hex[] = "0123456789ABCDEF";
        const int rowbytes = (w + 7) / 8;
        // In the glyph's space (the page's pixels, y down) the reference
        // point is the origin and the raster's top left pixel lies at
        // (-xoffp, -1 - yoffp); the matrix maps that space onto the image.
        std::string d = "DvidotDict/" + fname + " get/Glyphs get " + std::to_string(code & 255) +
                        "[" + std::to_string(w) + " " + std::to_string(h) + " true[1 0 0 1 " +
                        std::to_string(xoffp) + " " + std::to_string(yoffp + 1) + "]<";
        d.reserve(d.size() + static_cast<size_t>(rowbytes) * h * 2 + 64);
        for (int r = 0; r < h; ++r) {
            const uint32_t *row = raster + static_cast<size_t>(r) * rowwords;
            for (int b = 0; b < rowbytes; ++b) {
                unsigned byte = (row[b / 4] >> (24 - 8 * (b % 4))) & 0xFF;
                d += hex[byte >> 4];
                d += hex[byte & 15];
            }
            if (r % 8 == 7)
                d += '\n';
        }
        d += ">[" + std::to_string(-xoffp) + " " + std::to_string(-1 - yoffp) + " " +
             std::to_string(w - xoffp) + " " + std::to_string(h - 1 - yoffp) + "]]put\n";
        defs_.push_back(std::move(d));
        sent_.push_back(0);
        stamp_.push_back(0);
    }
    // The font's definition first, then the glyph's.
    for (int need : {fontdef_[static_cast<size_t>(f->second)], id})
        if (stamp_[static_cast<size_t>(need)] != pageno_) {
            stamp_[static_cast<size_t>(need)] = pageno_;
            used_.push_back(need);
        }
    if (curfont_ != f->second) {
        curfont_ = f->second;
        body_ += "DvidotDict/" + fname + " get setfont\n";
    }
    // A page shows thousands of glyphs: their lines are made without a
    // string for each number.
    char line[48];
    char *p = line;
    for (int v : {hh, vv, code & 255}) {
        p = std::to_chars(p, line + sizeof line, v).ptr;
        *p++ = ' ';
    }
    body_.append(line, static_cast<size_t>(p - line)).append("dvC\n");
}

void pageprogram::rule(int x0, int y0, int w, int h) {
    char line[64];
    char *p = line;
    for (int v : {x0, y0, w, h}) {
        p = std::to_chars(p, line + sizeof line, v).ptr;
        *p++ = ' ';
    }
    body_.append(line, static_cast<size_t>(p - line)).append("dvR\n");
}

static std::string moveto(int hh, int vv) {
    return std::to_string(hh) + " " + std::to_string(vv) + " moveto\n";
}

void pageprogram::code(std::string_view text, bool positioned, int hh, int vv) {
    curfont_ = -1; // the code may choose a font of its own
    if (positioned)
        body_ += moveto(hh, vv);
    body_ += contained("dvs", text);
}

void pageprogram::quote(std::string_view text, int hh, int vv) {
    curfont_ = -1; // the code may choose a font of its own
    body_ += moveto(hh, vv) + "@beginspecial @setspecial\n";
    body_ += contained("dvs", text);
    body_ += "@endspecial\n";
}

void pageprogram::figure(const std::vector<std::pair<std::string, std::string>> &keys,
                         std::string_view text, int hh, int vv) {
    curfont_ = -1; // the code may choose a font of its own
    body_ += moveto(hh, vv) + "@beginspecial";
    for (const auto &[key, value] : keys)
        body_ += (value.empty() ? " @" : " " + value + " @") + key;
    body_ += " @setspecial\n";
    body_ += contained("dvs", text);
    body_ += "@endspecial\n";
}

void pageprogram::colour(std::string_view code) {
    curfont_ = -1; // the code may choose a font of its own
    body_ += contained("dvs", code);
}

std::string pageprogram::finish() {
    std::string out;
    for (int id : used_)
        if (!sent_[static_cast<size_t>(id)]) {
            sent_[static_cast<size_t>(id)] = 1;
            out += defs_[static_cast<size_t>(id)];
        }
    out += head_;
    out += contained("dvp", body_);
    out += "dvend\n";
    used_.clear();
    body_.clear();
    head_.clear();
    return out;
}
