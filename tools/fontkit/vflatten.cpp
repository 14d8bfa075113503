// The VF flattener: each character's packet is interpreted as a DVI driver
// would set it, and the glyphs and rules it places are painted into one
// raster. All state lives in one call, so a base font provider may flatten
// another virtual font from inside it, and calls on different fonts may run
// on different threads.
#include "bereader.h"
#include "vf.h"

#include "formats/dviopcodes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace fontkit {

namespace {

// vftovp keeps a stack of 100 levels; real packets use one or two.
constexpr size_t max_stack = 100;
// Positions in VF units stay far inside int64 whatever a packet adds up.
constexpr int64_t max_units = int64_t{1} << 56;
// Pixel coordinates and sizes of the parts: far above a glyph at any real
// size, low enough that a hostile packet cannot ask for gigabytes. The raster
// one character may have is any glyph's (maxglyphside), all characters of a
// font together a font's (maxfontpixels).
constexpr double max_pixel = 1 << 20;
constexpr int64_t max_offset = 1 << 30;
// The parts painted into them: real fonts paint each pixel about once.
constexpr int64_t max_painted = int64_t{1} << 28;
// The glyphs and rules one character's packet may paint: real packets paint
// fewer than ten, and a hostile one of millions of put commands would
// otherwise hold a record of each.
constexpr size_t max_parts = size_t{1} << 16;
// Warnings beyond this many are counted, not listed.
constexpr size_t max_warnings = 200;

const char *opname(int op) {
    switch (op) {
    case BOP:
        return "bop";
    case EOP:
        return "eop";
    case FNT_DEF1:
    case FNT_DEF1 + 1:
    case FNT_DEF1 + 2:
    case FNT_DEF4:
        return "fnt_def";
    case PRE:
        return "pre";
    case POST:
        return "post";
    case POST_POST:
        return "post_post";
    default:
        return "undefined";
    }
}

// A fix_word times a scale s, both with 20 fraction bits, as TeX computes a
// character's width at size s (the store_scaled algorithm of dvitype and
// tftopl): exact for widths below 16 and s below 8, and the same truncations
// as TeX above. A width or a scale outside TeX's range (a scale of 2^27 or
// more would leave beta 0) is scaled with one division.
int64_t scaled(int32_t fw, int32_t s) {
    if (fw < -(1 << 24) || fw >= (1 << 24) || s <= 0 || s >= (1 << 27))
        return static_cast<int64_t>(std::floor(static_cast<double>(fw) * s / 1048576.0));
    int64_t z = s, alpha = 16;
    while (z >= 0x800000) {
        z /= 2;
        alpha += alpha;
    }
    const int64_t beta = 256 / alpha;
    alpha *= z;
    const uint32_t u = static_cast<uint32_t>(fw);
    const int64_t b = (u >> 16) & 0xff, c = (u >> 8) & 0xff, d = u & 0xff;
    int64_t w = (((d * z) / 256 + c * z) / 256 + b * z) / beta;
    if (fw < 0)
        w -= alpha;
    return w;
}

// A base font as the packets see it: asked from the provider the first time
// a packet sets one of its characters.
struct localfont {
    const vffontdef *def = nullptr;
    const pkfont *pk = nullptr;
    std::unordered_map<uint32_t, const pkchar *> bycode;
};

// One painted part of a character, in pixels, y growing downwards: a glyph
// or (g null) a black box.
struct part {
    int64_t x = 0, y = 0; // top-left corner
    int64_t w = 0, h = 0;
    const glyph *g = nullptr;
};

struct dvistate {
    int64_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
};

// What a packet's commands change: the position and registers, the stack
// and the current font.
struct registers {
    dvistate s;
    std::vector<dvistate> stack;
    localfont *cur = nullptr;
};

// The box of a character's parts, in pixels.
struct extent {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int64_t width() const { return x1 - x0; }
    int64_t height() const { return y1 - y0; }
};

class flattener {
  public:
    flattener(const vffile &vf, int32_t designsize, double dpi, const baseprovider &base,
              std::vector<std::string> &warnings)
        : designsize_(designsize), dpi_(dpi), base_(base), warnings_(warnings) {
        // Pixels per VF unit: a length L is L / 2^20 times the design size
        // (itself a fix_word in points).
        conv_ = static_cast<double>(designsize) / 1048576.0 / 1048576.0 * dpi / 72.27;
        fonts_.resize(vf.fonts.size());
        for (size_t i = 0; i < vf.fonts.size(); ++i)
            fonts_[i].def = &vf.fonts[i];
    }

    bool character(const vfchar &c, glyph &out, std::string &err);
    void warn(const std::string &line) {
        if (warnings_.size() < max_warnings)
            warnings_.push_back(line);
        else
            ++dropped_;
    }
    void endwarnings() {
        if (dropped_)
            warnings_.push_back(std::to_string(dropped_) + " more warnings left out");
    }

  private:
    // Obeying the packet: each command family once, the packet read through
    // in; a false return leaves the message in err.
    bool interpret(const std::vector<uint8_t> &packet, std::string &err);
    bool setcommand(int op, bereader &in, registers &r, std::string &err);
    bool rulecommand(int op, bereader &in, registers &r, std::string &err);
    bool stackcommand(int op, registers &r, std::string &err);
    bool movecommand(int op, bereader &in, registers &r, std::string &err);
    bool fontcommand(int op, bereader &in, registers &r, std::string &err);
    bool specialcommand(int op, bereader &in, std::string &err);
    bool move(int64_t &reg, int64_t d, const bereader &in, std::string &err) const;
    bool cut(int op, std::string &err) const;
    std::string which() const { return "character " + std::to_string(code_); }
    // Bounding the parts, then painting them into one raster.
    bool measure(extent &e, std::string &err);
    void compose(const extent &e, glyph &out) const;

    bool basefont(localfont &f, std::string &err);
    bool setchar(localfont *f, uint32_t code, const dvistate &s, bool move, int64_t &advance,
                 std::string &err);
    bool place(int64_t h, int64_t v, int64_t &px, int64_t &py, std::string &err) const;
    bool rule(const dvistate &s, int32_t a, int32_t b, std::string &err);
    bool addpart(const part &q, std::string &err);

    int32_t designsize_; // the TFM's: the size the font is used at
    double dpi_;
    const baseprovider &base_;
    std::vector<std::string> &warnings_;
    double conv_ = 0;
    std::vector<localfont> fonts_;
    std::set<std::pair<size_t, uint32_t>> missing_; // warned of once each
    size_t dropped_ = 0;
    int64_t total_ = 0;       // pixels of the characters made so far
    int64_t painted_ = 0;     // pixels of their parts
    uint32_t code_ = 0;       // of the character being made
    size_t at_ = 0;           // byte of its packet being obeyed
    std::vector<part> parts_; // of the character being made
};

bool flattener::basefont(localfont &f, std::string &err) {
    if (f.pk)
        return true;
    const vffontdef &d = *f.def;
    // The base is made at its own size: at design size d and resolution
    // dpi' = dpi x (s x ds) / d its pixels are those of dpi at size s x ds.
    // A font defined with d = 0 takes its design size from the provider: it
    // is first asked at dpi (as if d were s x ds), then again at the
    // resolution its design size gives, when that differs.
    const double size = static_cast<double>(d.scale) / 1048576.0 * designsize_;
    const auto ask = [&](double dpi) {
        std::string why;
        const pkfont *pk = base_(d, dpi, why);
        if (!pk)
            err = "local font " + std::to_string(d.number) + " (" + d.name +
                  "): " + (why.empty() ? std::string("cannot be had") : why);
        return pk;
    };
    const pkfont *pk = nullptr;
    if (d.design > 0) {
        pk = ask(dpi_ * size / d.design);
    } else {
        pk = ask(dpi_);
        if (pk && pk->designsize > 0) {
            const double again = dpi_ * size / pk->designsize;
            if (std::fabs(again - dpi_) > 1e-9 * dpi_)
                pk = ask(again);
        }
    }
    if (!pk)
        return false;
    for (const pkchar &c : pk->chars) {
        const glyph &g = c.raster;
        if (!g.empty() && g.pixels.size() != static_cast<size_t>(g.width) * g.height) {
            err = "local font " + std::to_string(d.number) + " (" + d.name + "): character " +
                  std::to_string(c.code) + " has a raster of the wrong size";
            return false;
        }
        f.bycode.emplace(c.code, &c);
    }
    f.pk = pk;
    return true;
}

// The pixel of a DVI position: rounded once, from the exact position.
bool flattener::place(int64_t h, int64_t v, int64_t &px, int64_t &py, std::string &err) const {
    const double x = std::round(static_cast<double>(h) * conv_);
    const double y = std::round(static_cast<double>(v) * conv_);
    if (!(std::fabs(x) <= max_pixel && std::fabs(y) <= max_pixel)) {
        err = "character " + std::to_string(code_) + ": a part placed too far away";
        return false;
    }
    px = static_cast<int64_t>(x);
    py = static_cast<int64_t>(y);
    return true;
}

bool flattener::setchar(localfont *f, uint32_t code, const dvistate &s, bool move, int64_t &advance,
                        std::string &err) {
    advance = 0;
    if (!f) {
        err = "character " + std::to_string(code_) + " sets character " + std::to_string(code) +
              " with no local font defined";
        return false;
    }
    if (!basefont(*f, err))
        return false;
    const auto it = f->bycode.find(code);
    if (it == f->bycode.end()) {
        // Left out; without its metrics it advances by nothing.
        const size_t fi = static_cast<size_t>(f - fonts_.data());
        if (missing_.emplace(fi, code).second)
            warn(f->def->name + " has no character " + std::to_string(code) +
                 " (used by character " + std::to_string(code_) + ")");
        return true;
    }
    const pkchar &bc = *it->second;
    if (move)
        advance = scaled(bc.tfm, f->def->scale);
    if (bc.raster.empty())
        return true;
    int64_t px, py;
    if (!place(s.h, s.v, px, py, err))
        return false;
    return addpart(
        {px - bc.raster.hoff, py - bc.raster.voff, bc.raster.width, bc.raster.height, &bc.raster},
        err);
}

bool flattener::addpart(const part &q, std::string &err) {
    if (parts_.size() >= max_parts) {
        err = "character " + std::to_string(code_) + ": more than " + std::to_string(max_parts) +
              " glyphs and rules painted, at byte " + std::to_string(at_) + " of its packet";
        return false;
    }
    parts_.push_back(q);
    return true;
}

// A rule as dvitype's rule_pixels sizes it: the least whole number of pixels
// not below the exact length, so that every positive length shows. Its
// lower-left corner is at the reference point: the pixel there is its
// bottom-left one, as the bottom row of a glyph on the baseline is.
bool flattener::rule(const dvistate &s, int32_t a, int32_t b, std::string &err) {
    if (a <= 0 || b <= 0)
        return true;
    const double hp = std::ceil(a * conv_), wp = std::ceil(b * conv_);
    if (hp > max_pixel || wp > max_pixel) {
        err = "character " + std::to_string(code_) + ": a rule too large";
        return false;
    }
    int64_t px, py;
    if (!place(s.h, s.v, px, py, err))
        return false;
    const int64_t h = static_cast<int64_t>(hp), w = static_cast<int64_t>(wp);
    return addpart({px, py - h + 1, w, h, nullptr}, err);
}

bool flattener::character(const vfchar &c, glyph &out, std::string &err) {
    code_ = c.code;
    parts_.clear();
    out = glyph{};
    if (!interpret(c.dvi, err))
        return false;
    if (parts_.empty())
        return true;
    extent e;
    if (!measure(e, err))
        return false;
    compose(e, out);
    return true;
}

bool flattener::interpret(const std::vector<uint8_t> &packet, std::string &err) {
    bereader in(packet);
    registers r;
    r.cur = fonts_.empty() ? nullptr : &fonts_[0];
    while (!in.atend()) {
        at_ = in.pos();
        const int op = static_cast<int>(in.unsignedn(1));
        bool ok = true;
        if (op < SET1 + 4 || (op >= PUT1 && op < PUT1 + 4))
            ok = setcommand(op, in, r, err);
        else if (op == SET_RULE || op == PUT_RULE)
            ok = rulecommand(op, in, r, err);
        else if (op == NOP)
            ok = true;
        else if (op == PUSH || op == POP)
            ok = stackcommand(op, r, err);
        else if (op >= RIGHT1 && op < FNT_NUM_0)
            ok = movecommand(op, in, r, err);
        else if (op >= FNT_NUM_0 && op < FNT1 + 4)
            ok = fontcommand(op, in, r, err);
        else if (op >= XXX1 && op < XXX1 + 4)
            ok = specialcommand(op, in, err);
        else {
            err = which() + ": DVI command " + std::to_string(op) + " (" + opname(op) +
                  ") at byte " + std::to_string(at_) + " of its packet is not allowed in a " +
                  "virtual font";
            return false;
        }
        if (!ok)
            return false;
    }
    if (!r.stack.empty()) {
        err = which() + ": " + std::to_string(r.stack.size()) +
              " push(es) without a pop at the end of its packet";
        return false;
    }
    return true;
}

// The command at_ runs past the packet's end.
bool flattener::cut(int op, std::string &err) const {
    err = which() + ": DVI command " + std::to_string(op) + " at byte " + std::to_string(at_) +
          " of its packet runs past the packet's end";
    return false;
}

bool flattener::move(int64_t &reg, int64_t d, const bereader &in, std::string &err) const {
    reg += d;
    if (reg > max_units || reg < -max_units) {
        err = which() + ": its moves go out of range at byte " + std::to_string(in.pos());
        return false;
    }
    return true;
}

// set_char_0..set4 and put1..put4: a base font's character, the set forms
// moving right by its width.
bool flattener::setcommand(int op, bereader &in, registers &r, std::string &err) {
    uint32_t code = static_cast<uint32_t>(op);
    const bool setting = op < PUT1;
    if (op >= SET1) {
        code = in.unsignedn(op - (setting ? SET1 : PUT1) + 1);
        if (in.bad())
            return cut(op, err);
    }
    int64_t adv = 0;
    return setchar(r.cur, code, r.s, setting, adv, err) && move(r.s.h, adv, in, err);
}

bool flattener::rulecommand(int op, bereader &in, registers &r, std::string &err) {
    const int32_t a = in.signedn(4), b = in.signedn(4);
    if (in.bad())
        return cut(op, err);
    if (!rule(r.s, a, b, err))
        return false;
    return op != SET_RULE || move(r.s.h, b, in, err);
}

bool flattener::stackcommand(int op, registers &r, std::string &err) {
    if (op == PUSH) {
        if (r.stack.size() >= max_stack) {
            err = which() + ": more than " + std::to_string(max_stack) + " pushes deep at byte " +
                  std::to_string(at_);
            return false;
        }
        r.stack.push_back(r.s);
        return true;
    }
    if (r.stack.empty()) {
        err = which() + ": pop at byte " + std::to_string(at_) + " with nothing pushed";
        return false;
    }
    r.s = r.stack.back();
    r.stack.pop_back();
    return true;
}

// The moves: right, w, x, down, y, z; the forms w0, x0, y0, z0 move by the
// register, the others set it first.
bool flattener::movecommand(int op, bereader &in, registers &r, std::string &err) {
    struct form {
        int first;
        int64_t *reg; // null for right and down
        int64_t *pos;
    };
    dvistate &s = r.s;
    const form forms[] = {{RIGHT1, nullptr, &s.h}, {W0, &s.w, &s.h}, {X0, &s.x, &s.h},
                          {DOWN1, nullptr, &s.v},  {Y0, &s.y, &s.v}, {Z0, &s.z, &s.v}};
    const form *f = nullptr;
    for (const form &e : forms)
        if (op >= e.first)
            f = &e;
    int64_t d;
    if (f->reg && op == f->first) {
        d = *f->reg;
    } else {
        d = in.signedn(op - (f->reg ? f->first + 1 : f->first) + 1);
        if (in.bad())
            return cut(op, err);
        if (f->reg)
            *f->reg = d;
    }
    return move(*f->pos, d, in, err);
}

// fnt_num_0..63 and fnt1..fnt4: a local font of the VF.
bool flattener::fontcommand(int op, bereader &in, registers &r, std::string &err) {
    int64_t k = op - FNT_NUM_0;
    if (op >= FNT1) {
        const int n = op - FNT1 + 1;
        k = n == 4 ? int64_t{in.signedn(n)} : int64_t{in.unsignedn(n)};
        if (in.bad())
            return cut(op, err);
    }
    r.cur = nullptr;
    for (localfont &f : fonts_)
        if (f.def->number == k)
            r.cur = &f;
    if (!r.cur) {
        err = which() + ": selects font " + std::to_string(k) + " at byte " + std::to_string(at_) +
              ", which the VF does not define";
        return false;
    }
    return true;
}

// Specials mean nothing to a raster; skipped.
bool flattener::specialcommand(int op, bereader &in, std::string &err) {
    const int n = op - XXX1 + 1;
    const int64_t a = n == 4 ? int64_t{in.signedn(n)} : int64_t{in.unsignedn(n)};
    if (in.bad() || a < 0 || !in.has(static_cast<uint64_t>(a)))
        return cut(op, err);
    in.skip(static_cast<size_t>(a));
    return true;
}

// The box of the parts, within the bounds of a glyph and of the font.
bool flattener::measure(extent &e, std::string &err) {
    e.x0 = e.y0 = std::numeric_limits<int64_t>::max();
    e.x1 = e.y1 = std::numeric_limits<int64_t>::min();
    for (const part &q : parts_) {
        e.x0 = std::min(e.x0, q.x);
        e.y0 = std::min(e.y0, q.y);
        e.x1 = std::max(e.x1, q.x + q.w);
        e.y1 = std::max(e.y1, q.y + q.h);
    }
    // A base glyph's own offsets may put it far from its reference point.
    if (e.x0 < -max_offset || e.y0 < -max_offset || e.x1 > max_offset || e.y1 > max_offset) {
        err = which() + ": a part placed too far away";
        return false;
    }
    const int64_t width = e.width(), height = e.height();
    if (width > maxglyphside || height > maxglyphside) {
        err = which() + ": its raster would be " + std::to_string(width) + " x " +
              std::to_string(height) + " pixels, too large";
        return false;
    }
    if (static_cast<uint64_t>(total_ + width * height) > maxfontpixels) {
        err = which() + ": the font's rasters would take more than " +
              std::to_string(maxfontpixels) + " pixels";
        return false;
    }
    total_ += width * height;
    // Painting costs the parts' areas, which many parts placed on top of one
    // another make far larger than the raster's.
    for (const part &q : parts_) {
        painted_ += q.w * q.h;
        if (painted_ > max_painted) {
            err = which() + ": the font's parts would paint more than " +
                  std::to_string(max_painted) + " pixels";
            return false;
        }
    }
    return true;
}

void flattener::compose(const extent &e, glyph &out) const {
    const int64_t width = e.width(), height = e.height();
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.hoff = static_cast<int>(-e.x0);
    out.voff = static_cast<int>(-e.y0);
    out.pixels.assign(static_cast<size_t>(width * height), 0);
    for (const part &q : parts_) {
        const int64_t ox = q.x - e.x0, oy = q.y - e.y0;
        for (int64_t r = 0; r < q.h; ++r) {
            uint8_t *row = &out.pixels[static_cast<size_t>((oy + r) * width + ox)];
            if (!q.g) {
                std::fill(row, row + q.w, uint8_t{1});
                continue;
            }
            const uint8_t *src = &q.g->pixels[static_cast<size_t>(r * q.w)];
            for (int64_t k = 0; k < q.w; ++k)
                row[k] |= src[k] ? 1 : 0;
        }
    }
}

} // namespace

bool flattenvf(const vffile &vf, const tfm &metrics, double dpi, const baseprovider &base,
               pkfont &f, std::vector<std::string> &warnings, std::string &err) {
    f = pkfont{};
    if (!(dpi > 0 && dpi <= 100000)) {
        err = "resolution " + std::to_string(dpi) + " dpi out of range";
        return false;
    }
    if (vf.designsize <= 0) {
        err = "the VF has no design size";
        return false;
    }
    if (metrics.designsize <= 0) {
        err = "the TFM has no design size";
        return false;
    }
    // As vftovp, the TFM wins. The packets' lengths and the local fonts'
    // sizes are relative to the size the font is used at, which is the
    // TFM's design size (the one the PK carries and TeX set the text in).
    if (vf.checksum && metrics.checksum && vf.checksum != metrics.checksum)
        warnings.push_back("the VF's checksum differs from the TFM's; the TFM's is used");
    if (vf.designsize != metrics.designsize)
        warnings.push_back("the VF's design size differs from the TFM's; the TFM's is used");
    f.designsize = metrics.designsize;
    f.checksum = metrics.checksum;
    f.hppp = f.vppp = pixelsperpoint(dpi);

    std::unordered_map<uint32_t, const vfchar *> packets;
    for (const vfchar &c : vf.chars)
        packets.emplace(c.code, &c);
    flattener fl(vf, metrics.designsize, dpi, base, warnings);
    for (const vfchar &c : vf.chars)
        if (!metrics.exists(static_cast<int>(std::min<uint32_t>(c.code, 1u << 30))))
            fl.warn("character " + std::to_string(c.code) +
                    " has a packet but is not in the TFM; left out");
    for (int code = metrics.bc; code <= metrics.ec; ++code) {
        if (!metrics.exists(code))
            continue;
        pkchar pc;
        pc.code = static_cast<uint32_t>(code);
        pc.tfm = metrics.width(code);
        const std::optional<int32_t> dx = escapement(pc.tfm, metrics.designsize, dpi);
        if (!dx) {
            err = "character " + std::to_string(code) +
                  ": its escapement at this size is more than 32767 pixels";
            f = pkfont{};
            return false;
        }
        pc.dx = *dx;
        const auto it = packets.find(pc.code);
        if (it == packets.end()) {
            fl.warn("character " + std::to_string(code) + " has no packet in the VF; left empty");
        } else if (!fl.character(*it->second, pc.raster, err)) {
            f = pkfont{};
            return false;
        }
        f.chars.push_back(std::move(pc));
    }
    fl.endwarnings();
    return true;
}

} // namespace fontkit
