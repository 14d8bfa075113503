// Type 1 fonts rasterised with FreeType into one-bit glyphs.
//
// Hinting: none. The outlines are scaled and rendered one-bit as they are
// (FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO, FT_RENDER_MODE_MONO): of the
// three ways FreeType offers, that comes closest to Ghostscript drawing the
// same outlines when dvips sends it the fonts. Measured with
// bench/type1fidelity: font tables of ec-lmr10, ptmr8r, ptmro8r, ptmr8rn and
// psyr (and running text in the first two; six pages, labels in cmr10 and
// friends from their Type 1 fonts too) at 200 dpi, printed by dvidot from
// these PK files against dvips -D 200 and gs. tol1 is the share of black
// pixels with a black pixel of the other picture within one dot (the worse
// direction, worst page); exact the share of pixels black in either that are
// black in both, over the page and over the glyphs alone (rules left out,
// each glyph at its best place within a dot, so that where the two drivers
// round a character's position does not count):
//
//     hinting                         worst tol1   exact   glyph exact
//     none (chosen)                     0.9992     0.765      0.968
//     mono (FT_LOAD_TARGET_MONO)        0.9991     0.730      0.858
//     light, grey thresholded at half   0.9973     0.726      0.839
//
// FreeType's default dropout control for one-bit rendering is kept: with
// dropouts ignored the glyph exact score falls to 0.938, with smart
// dropout control to 0.957 (0.948 with stubs).
//
// Our glyphs (rules left out) match the peer's best where they are, exact
// 0.88 to 0.95 a page against 0.43 to 0.51 a row or a column off:
// hoff = -bitmap_left and voff = bitmap_top - 1 put them where Ghostscript
// does.
//
// Size: the font has ds x dpi / 72.27 pixels per em (27.674 for a 10 pt font
// at 200 dpi). FT_Set_Char_Size takes it in 26.6, to 1/64 pixel (27.671875
// there); the rest of the ratio (1.00008) goes into the transform, whose
// 16.16 factors leave a relative error of at most 2^-17: 0.0002 pixel over
// that em, a pixel only over an em of 131072 pixels.
#include "type1.h"
#include "readfile.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H
#include FT_TYPE1_TABLES_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace fontkit {

namespace {

// The largest font file read; Type 1 text fonts are well below 1 MB.
constexpr size_t MAXFILE = size_t{64} << 20;
// The largest em in pixels: a 2048 pt design size (the most a TFM has) at
// 575 dpi; at this size only the smallest glyphs pass maxglyphside.
constexpr double MAXPPEM = 16384.0;

// FreeType's text for an error code (its own error strings are not built
// into Debian's library).
const char *fterror(FT_Error error) {
    switch (FT_ERROR_BASE(error)) {
#undef FTERRORS_H_
#define FT_ERROR_START_LIST
#define FT_ERRORDEF(e, v, s)                                                                       \
    case v:                                                                                        \
        return s;
#define FT_ERROR_END_LIST
#include FT_ERRORS_H
    }
    return "unknown FreeType error";
}

struct library {
    FT_Library lib = nullptr;
    ~library() {
        if (lib)
            FT_Done_FreeType(lib);
    }
};

struct face {
    FT_Face f = nullptr;
    ~face() {
        if (f)
            FT_Done_Face(f);
    }
};

std::string basename(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The font's name for glyph index gi, "" when it has none.
std::string glyphname(FT_Face face, FT_UInt gi) {
    char buf[256];
    if (FT_Get_Glyph_Name(face, gi, buf, sizeof buf) != 0)
        return {};
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// The name the built-in encoding gives code c, for messages.
std::string builtinname(FT_Face face, int c) {
    char buf[256];
    FT_Long n = FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_ENTRY, static_cast<FT_UInt>(c), buf,
                                     sizeof buf);
    if (n <= 0 || n > static_cast<FT_Long>(sizeof buf))
        return ".notdef";
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// Drops the white rows and columns at the edges, as gftopk's box holds only
// the observed black pixels; the reference point stays where it is.
void trim(glyph &g) {
    int top = 0, bottom = g.height - 1, left = g.width, right = -1;
    auto rowblank = [&g](int y) {
        for (int x = 0; x < g.width; ++x)
            if (g.at(x, y))
                return false;
        return true;
    };
    while (top <= bottom && rowblank(top))
        ++top;
    while (bottom >= top && rowblank(bottom))
        --bottom;
    if (top > bottom) {
        g = glyph{};
        return;
    }
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.at(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (top == 0 && bottom == g.height - 1 && left == 0 && right == g.width - 1)
        return;
    glyph t;
    t.width = right - left + 1;
    t.height = bottom - top + 1;
    t.hoff = g.hoff - left;
    t.voff = g.voff - top;
    t.pixels.assign(static_cast<size_t>(t.width) * t.height, 0);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            t.set(x, y, g.at(x + left, y + top));
    g = std::move(t);
}

// The rendered bitmap of the glyph slot as a PK glyph. FreeType places the
// bitmap's left edge bitmap_left pixels right of the origin and its top edge
// bitmap_top pixels above the baseline, so the row whose lower edge is the
// baseline is row bitmap_top - 1: that row is the reference row of a PK
// glyph (as Metafont's row n = 0 is after gftopk).
glyph toglyph(const FT_GlyphSlot slot, bool grey) {
    const FT_Bitmap &b = slot->bitmap;
    glyph g;
    g.width = static_cast<int>(b.width);
    g.height = static_cast<int>(b.rows);
    g.hoff = -slot->bitmap_left;
    g.voff = slot->bitmap_top - 1;
    if (g.empty() || !b.buffer)
        return glyph{};
    g.pixels.assign(static_cast<size_t>(g.width) * g.height, 0);
    const size_t stride = static_cast<size_t>(std::abs(b.pitch));
    for (int y = 0; y < g.height; ++y) {
        // A negative pitch stores the rows bottom first.
        const size_t row =
            b.pitch >= 0 ? static_cast<size_t>(y) : static_cast<size_t>(g.height - 1 - y);
        const unsigned char *p = b.buffer + row * stride;
        for (int x = 0; x < g.width; ++x)
            g.set(x, y, grey ? p[x] >= 128 : (p[x >> 3] >> (7 - (x & 7))) & 1);
    }
    trim(g);
    return g;
}

FT_Fixed tofixed(double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); }

// The pixels per em of the font at dpi, when the map entry's transform and
// the size can be rasterised.
bool checkscale(const mapentry &entry, const tfm &metrics, double dpi, double &ppem,
                std::string &err) {
    // The transform is held in 16.16; the map files in use slant by at most
    // 0.3 and extend by 0.8 to 1.2. A negative extend mirrors the glyphs, as
    // it does in PostScript.
    if (!std::isfinite(entry.slant) || std::fabs(entry.slant) > 4.0) {
        err = entry.tfmname + ": SlantFont " + std::to_string(entry.slant) +
              " is out of range (-4 to 4)";
        return false;
    }
    if (!std::isfinite(entry.extend) || std::fabs(entry.extend) < 1.0 / 16 ||
        std::fabs(entry.extend) > 16.0) {
        err = entry.tfmname + ": ExtendFont " + std::to_string(entry.extend) +
              " is out of range (1/16 to 16, or the same negative)";
        return false;
    }
    ppem = metrics.designsize / 1048576.0 * dpi / 72.27;
    if (!std::isfinite(ppem) || !(ppem >= 1.0 / 64) || ppem > MAXPPEM) {
        err = entry.tfmname + ": an em of " + std::to_string(ppem) +
              " pixels (design size and resolution) cannot be rasterised";
        return false;
    }
    return true;
}

// The font file read into bytes and opened as a Type 1 face of lib, with
// its built-in encoding chosen when the glyphs are not taken by name. A
// refusal whose message names the font file sets infile.
bool openface(const std::string &fontfile, const mapentry &entry, bool byname,
              std::vector<uint8_t> &bytes, library &lib, face &fc, std::string &err, bool &infile) {
    infile = true;
    if (!readfile(fontfile, bytes, err, MAXFILE))
        return false;
    if (FT_Error e = FT_Init_FreeType(&lib.lib)) {
        lib.lib = nullptr;
        err = std::string("FreeType cannot start: ") + fterror(e);
        infile = false;
        return false;
    }
    if (FT_Error e = FT_New_Memory_Face(lib.lib, bytes.data(), static_cast<FT_Long>(bytes.size()),
                                        0, &fc.f)) {
        fc.f = nullptr;
        err = fontfile + ": not a font FreeType can read: " + fterror(e);
        return false;
    }
    const char *format = FT_Get_Font_Format(fc.f);
    if (!format || std::strcmp(format, "Type 1") != 0) {
        err = fontfile + ": not a Type 1 font (FreeType reads it as " +
              (format ? format : "unknown") + ")";
        return false;
    }
    if (byname)
        return true;
    // The built-in encoding: the Adobe custom charmap of a font with its own
    // Encoding array, the standard one of a font that uses StandardEncoding.
    FT_CharMap chosen = nullptr;
    for (FT_Encoding want :
         {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT})
        for (int i = 0; i < fc.f->num_charmaps && !chosen; ++i)
            if (fc.f->charmaps[i]->encoding == want)
                chosen = fc.f->charmaps[i];
    if (!chosen || FT_Set_Charmap(fc.f, chosen) != 0) {
        err = fontfile + ": the font has no built-in encoding and the map entry of " +
              entry.tfmname + " names no .enc file";
        return false;
    }
    infile = false;
    return true;
}

// The face set at ppem pixels per em, with the map entry's slant and extend.
// A refusal whose message names the font file sets infile.
bool setsize(FT_Face face, const std::string &fontfile, const mapentry &entry, double ppem,
             std::string &err, bool &infile) {
    const FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::llround(ppem * 64.0));
    if (size < 1) {
        err = entry.tfmname + ": an em of less than 1/64 pixel cannot be rasterised";
        return false;
    }
    if (FT_Error e = FT_Set_Char_Size(face, size, size, 72, 72)) {
        err = fontfile + ": cannot be set at " + std::to_string(ppem) +
              " pixels per em: " + fterror(e);
        infile = true;
        return false;
    }
    // The rest of the 26.6 rounding, with the map entry's slant and extend
    // (x' = extend x + slant y, as dvips makes the font matrix).
    const double rest = ppem / (static_cast<double>(size) / 64.0);
    FT_Matrix m;
    m.xx = tofixed(entry.extend * rest);
    m.xy = tofixed(entry.slant * rest);
    m.yx = 0;
    m.yy = tofixed(rest);
    FT_Set_Transform(face, &m, nullptr);
    return true;
}

// How FreeType loads and renders the glyphs for a hinting.
struct ftmode {
    FT_Int32 load = FT_LOAD_NO_BITMAP;
    FT_Render_Mode render = FT_RENDER_MODE_MONO;
};

ftmode modefor(type1hinting hinting) {
    ftmode m;
    switch (hinting) {
    case type1hinting::none:
        m.load |= FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO;
        break;
    case type1hinting::mono:
        m.load |= FT_LOAD_TARGET_MONO;
        break;
    case type1hinting::light:
        m.load |= FT_LOAD_TARGET_LIGHT;
        m.render = FT_RENDER_MODE_NORMAL;
        break;
    }
    return m;
}

// The glyph index of code c, 0 when the font has no glyph for it, and the
// glyph's name: looked up by name through the encoding, or the built-in one.
FT_UInt glyphfor(FT_Face face, bool byname, const std::vector<std::string> &encoding, int c,
                 std::string &name) {
    if (byname) {
        name = encoding[static_cast<size_t>(c)];
        // A name lookup gives 0 both for .notdef and for a name the font
        // lacks; the name read back tells which glyph was found.
        if (name == ".notdef" || name.find('\0') != std::string::npos)
            return 0;
        const FT_UInt gi = FT_Get_Name_Index(face, name.c_str());
        return glyphname(face, gi) == name ? gi : 0;
    }
    const FT_UInt gi = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    name = gi ? glyphname(face, gi) : builtinname(face, c);
    return name == ".notdef" ? 0 : gi;
}

// Renders glyph gi into out. Empty, or why the glyph prints blank.
std::string render(FT_Face face, FT_UInt gi, const ftmode &mode, glyph &out) {
    if (FT_Error e = FT_Load_Glyph(face, gi, mode.load))
        return std::string("FreeType cannot load it: ") + fterror(e);
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return "not an outline";
    // The bitmap FreeType would allocate is the outline's box rounded out to
    // whole pixels: refuse a huge one before it is made.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const auto pixels = [](FT_Pos lo, FT_Pos hi) { // 26.6, rounded out to whole pixels
        return ((static_cast<long long>(hi) + 63) >> 6) - (static_cast<long long>(lo) >> 6);
    };
    const long long wide = pixels(box.xMin, box.xMax), high = pixels(box.yMin, box.yMax);
    if (wide > maxglyphside || high > maxglyphside)
        return std::to_string(wide) + " x " + std::to_string(high) + " pixels, larger than " +
               std::to_string(maxglyphside) + " x " + std::to_string(maxglyphside);
    if (FT_Error e = FT_Render_Glyph(slot, mode.render))
        return std::string("FreeType cannot render it: ") + fterror(e);
    const bool grey = slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    if (!grey && slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return "FreeType rendered an unexpected pixel mode";
    out = toglyph(slot, grey);
    return {};
}

} // namespace

bool rasterisetype1(const std::string &fontfile, const mapentry &entry,
                    const std::vector<std::string> &encoding, const tfm &metrics, double dpi,
                    pkfont &f, std::vector<std::string> &warnings, std::string &err,
                    bool *namesfile) {
    return rasterisetype1(fontfile, entry, encoding, metrics, dpi, f, warnings, err,
                          type1hinting::none, namesfile);
}

bool rasterisetype1(const std::string &fontfile, const mapentry &entry,
                    const std::vector<std::string> &encoding, const tfm &metrics, double dpi,
                    pkfont &f, std::vector<std::string> &warnings, std::string &err,
                    type1hinting hinting, bool *namesfile) {
    const std::string file = basename(fontfile);
    double ppem = 0;
    if (!checkscale(entry, metrics, dpi, ppem, err))
        return false;
    // The bytes outlive the face, which reads them.
    std::vector<uint8_t> bytes;
    library lib;
    face fc;
    const bool byname = encoding.size() == 256;
    bool infile = false;
    if (!openface(fontfile, entry, byname, bytes, lib, fc, err, infile) ||
        !setsize(fc.f, fontfile, entry, ppem, err, infile)) {
        if (namesfile && infile)
            *namesfile = true;
        return false;
    }
    const ftmode mode = modefor(hinting);

    f = pkfont{};
    f.comment = "dvidot-mkfonts: " + file + " by FreeType";
    f.designsize = metrics.designsize;
    f.checksum = metrics.checksum;
    f.hppp = f.vppp = pixelsperpoint(dpi);
    // A TFM may claim any design size up to 2048 pt; at that size every
    // glyph passes maxglyphside on its own, but together they must stay within
    // what a font may hold.
    uint64_t fontpixels = 0;
    for (int c = metrics.bc; c <= metrics.ec && c <= 255; ++c) {
        if (!metrics.exists(c))
            continue;
        pkchar pc;
        pc.code = static_cast<uint32_t>(c);
        pc.tfm = metrics.width(c);
        const std::string codename = "code " + std::to_string(c);
        const std::optional<int32_t> dx = escapement(pc.tfm, metrics.designsize, dpi);
        if (!dx) {
            err = entry.tfmname + ": " + codename +
                  ": its escapement at this size is more than 32767 pixels";
            f = pkfont{};
            return false;
        }
        pc.dx = *dx;
        // A code whose glyph cannot be had keeps its width and prints blank.
        const auto blank = [&](const std::string &why) {
            warnings.push_back(entry.tfmname + ": " + codename + why + "; it prints blank");
            f.chars.push_back(std::move(pc));
        };
        std::string name;
        const FT_UInt gi = glyphfor(fc.f, byname, encoding, c, name);
        if (gi == 0) {
            blank(": " + (name == ".notdef" ? std::string("the encoding gives it .notdef")
                                            : "glyph /" + name + " is not in " + file));
            continue;
        }
        if (const std::string why = render(fc.f, gi, mode, pc.raster); !why.empty()) {
            blank(" (/" + name + "): " + why);
            continue;
        }
        fontpixels += pc.raster.pixels.size();
        if (fontpixels > maxfontpixels) {
            char size[64];
            std::snprintf(size, sizeof size, "%g pt at %g dpi", metrics.designsize / 1048576.0,
                          dpi);
            err = entry.tfmname + ": its glyphs would take more than " +
                  std::to_string(maxfontpixels >> 20) + "M pixels (design size " + size + ")";
            f = pkfont{};
            return false;
        }
        f.chars.push_back(std::move(pc));
    }
    return true;
}

} // namespace fontkit
