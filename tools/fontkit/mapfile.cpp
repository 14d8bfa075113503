#include "mapfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace fontkit {

namespace {

bool isblank(char c) { return c == ' ' || c == '\t'; }

// dvips ignores a line that is empty or begins with one of these, or with a
// blank (see readmap for the warning that the last rule deserves).
bool iscomment(char c) { return c == '%' || c == '#' || c == '*' || c == ';'; }

// A word for a message: quoted, and cut short when long.
std::string quote(std::string_view w) {
    constexpr size_t shown = 40;
    std::string q = "'";
    q.append(w.substr(0, shown));
    q += w.size() > shown ? "...'" : "'";
    return q;
}

bool endsnocase(std::string_view s, std::string_view suffix) {
    if (s.size() <= suffix.size())
        return false;
    s.remove_prefix(s.size() - suffix.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// A PostScript real as the maps write them: a sign, digits with at most one
// point and at least one digit (".167", "-.1763", "1.2"), an exponent.
bool parsenumber(std::string_view w, double &v) {
    size_t i = 0, digits = 0;
    if (i < w.size() && (w[i] == '+' || w[i] == '-'))
        ++i;
    const size_t mantissa = i;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i)
        ++digits;
    if (i < w.size() && w[i] == '.')
        for (++i; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        size_t j = i + 1;
        if (j < w.size() && (w[j] == '+' || w[j] == '-'))
            ++j;
        const size_t expdigits = j;
        while (j < w.size() && w[j] >= '0' && w[j] <= '9')
            ++j;
        if (j == expdigits)
            return false;
        i = j;
    }
    if (i != w.size())
        return false;
    // from_chars takes no '+'; a '-' it reads itself.
    const char *first = w.data() + (w[0] == '+' ? mantissa : 0);
    auto [end, ec] = std::from_chars(first, w.data() + w.size(), v);
    return ec == std::errc() && end == w.data() + w.size() && std::isfinite(v);
}

// A name a PostScript program can look up: not a number, no delimiter.
bool isexecname(std::string_view w) {
    double v;
    if (w.empty() || parsenumber(w, v))
        return false;
    return w.find_first_of("()<>[]{}/%") == std::string_view::npos;
}

void addcode(std::string &code, std::string_view w) {
    if (!code.empty())
        code += ' ';
    code += w;
}

// The quoted PostScript code: "NUMBER SlantFont", "NUMBER ExtendFont" and
// "NAME ReEncodeFont" are read, each once; every other word goes to
// othercode. Each operator takes the word just before it, once.
bool readcode(std::string_view code, mapentry &e, bool &slantset, bool &extendset,
              std::string &err) {
    std::string_view pending; // the word before, not yet used as an operand
    bool haspending = false;
    size_t i = 0;
    while (i < code.size()) {
        if (isblank(code[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < code.size() && !isblank(code[j]))
            ++j;
        const std::string_view w = code.substr(i, j - i);
        i = j;
        if (w.size() > maxmapname) {
            err = "a word of the PostScript code longer than " + std::to_string(maxmapname) +
                  " bytes";
            return false;
        }
        if (w == "SlantFont" || w == "ExtendFont") {
            const bool slant = w == "SlantFont";
            double v = 0;
            if (!haspending) {
                err = std::string(w) + " with no number before it";
                return false;
            }
            if (!parsenumber(pending, v)) {
                err = std::string(w) + " needs a number before it, not " + quote(pending);
                return false;
            }
            if (slant ? slantset : extendset) {
                err = std::string(w) + " given twice";
                return false;
            }
            // pdfTeX's limits; a wider slant or extend is no font anyone means.
            if (slant && !(v >= -1 && v <= 1)) {
                err = "SlantFont " + std::string(pending) + " outside -1..1";
                return false;
            }
            if (!slant && !(v != 0 && v >= -2 && v <= 2)) {
                err = "ExtendFont " + std::string(pending) + " zero or outside -2..2";
                return false;
            }
            (slant ? e.slant : e.extend) = v;
            (slant ? slantset : extendset) = true;
            haspending = false;
        } else if (w == "ReEncodeFont") {
            if (!haspending || !isexecname(pending)) {
                err = "ReEncodeFont needs the name of an encoding before it";
                if (haspending)
                    err += ", not " + quote(pending);
                return false;
            }
            if (!e.reencode.empty()) {
                err = "ReEncodeFont given twice";
                return false;
            }
            e.reencode = pending;
            haspending = false;
        } else {
            if (haspending)
                addcode(e.othercode, pending);
            pending = w;
            haspending = true;
        }
    }
    if (haspending)
        addcode(e.othercode, pending);
    return true;
}

// A file named after "<", "<<" or "<[".
struct namedfile {
    std::string_view name;
    bool isenc;
};

// The words of a line: its names, and the files after '<'.
struct linewords {
    std::vector<std::string_view> names;
    std::vector<namedfile> files;
};

void skipblanks(std::string_view line, size_t &i) {
    while (i < line.size() && isblank(line[i]))
        ++i;
}

std::string_view readword(std::string_view line, size_t &i) {
    const size_t from = i;
    while (i < line.size() && !isblank(line[i]))
        ++i;
    return line.substr(from, i - from);
}

// What a line is before its words are read: blank, bad, or (entry) one to
// read further, its line end taken off.
mapline checkline(std::string_view &line, std::string &err) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.size() > maxmapline) {
        err = "line longer than " + std::to_string(maxmapline) + " bytes";
        return mapline::bad;
    }
    if (line.empty() || iscomment(line[0]) || isblank(line[0]))
        return mapline::blank;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            err = std::string("control character 0x") + hex[c >> 4] + hex[c & 15] + " in column " +
                  std::to_string(i + 1);
            return mapline::bad;
        }
    }
    return mapline::entry;
}

// "<file", "<<file" (download whole), "<[file" (an encoding) at i; a blank
// may follow the sign, and then the next word is the name.
bool readfileword(std::string_view line, size_t &i, std::vector<namedfile> &files,
                  std::string &err) {
    const size_t at = i++;
    bool isenc = false;
    if (i < line.size() && (line[i] == '<' || line[i] == '[')) {
        isenc = line[i] == '[';
        ++i;
    }
    const std::string_view sign = line.substr(at, i - at);
    skipblanks(line, i);
    if (i == line.size()) {
        err = quote(sign) + " with no file name after it";
        return false;
    }
    const std::string_view name = readword(line, i);
    if (name.find_first_of("\"<[") != std::string_view::npos) {
        err = quote(sign) + " followed by " + quote(name) + ", not by a file name";
        return false;
    }
    if (name.size() > maxmapname) {
        err = "a file name longer than " + std::to_string(maxmapname) + " bytes";
        return false;
    }
    files.push_back({name, isenc || endsnocase(name, ".enc")});
    return true;
}

// The words of the line into w, the quoted code read into e.
bool splitline(std::string_view line, mapentry &e, linewords &w, std::string &err) {
    bool slantset = false, extendset = false;
    size_t i = 0;
    for (skipblanks(line, i); i < line.size(); skipblanks(line, i)) {
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                err = "the quote in column " + std::to_string(i + 1) + " is not closed";
                return false;
            }
            if (!readcode(line.substr(i + 1, close - i - 1), e, slantset, extendset, err))
                return false;
            i = close + 1;
            continue;
        }
        if (line[i] == '<') {
            if (!readfileword(line, i, w.files, err))
                return false;
            continue;
        }
        const std::string_view name = readword(line, i);
        if (name.find_first_of("\"<") != std::string_view::npos) {
            err = "a name may not hold '\"' or '<': " + quote(name);
            return false;
        }
        if (name.size() > maxmapname) {
            err = "a name longer than " + std::to_string(maxmapname) + " bytes";
            return false;
        }
        w.names.push_back(name);
    }
    return true;
}

// The first name is the TFM name, the second the font's PostScript name.
bool takenames(const std::vector<std::string_view> &names, mapentry &e, std::string &err) {
    if (names.empty()) {
        err = "no TFM name";
        return false;
    }
    if (names.size() > 2) {
        err = "a third name " + quote(names[2]) + " (a file needs '<' before it)";
        return false;
    }
    e.tfmname = names[0];
    if (names.size() > 1)
        e.psname = names[1];
    return true;
}

// dvips takes a file as an encoding by its "<[" or its ".enc", and downloads
// every other one as a header; the font is the one header that is a Type 1
// file (.pfa, .pfb), or the only header there is. The other headers are
// PostScript code that the outlines do not see.
bool takefiles(const std::vector<namedfile> &files, mapentry &e, std::string &err) {
    std::vector<std::string_view> headers;
    for (const namedfile &f : files) {
        if (!f.isenc) {
            headers.push_back(f.name);
            continue;
        }
        if (!e.encfile.empty()) {
            err = "two encoding files, " + quote(e.encfile) + " and " + quote(f.name);
            return false;
        }
        e.encfile = f.name;
    }
    if (headers.size() == 1) {
        e.fontfile = headers[0];
        return true;
    }
    for (std::string_view h : headers) {
        if (!endsnocase(h, ".pfb") && !endsnocase(h, ".pfa"))
            continue;
        if (!e.fontfile.empty()) {
            err = "two font files, " + quote(e.fontfile) + " and " + quote(h);
            return false;
        }
        e.fontfile = h;
    }
    if (e.fontfile.empty() && !headers.empty()) {
        err = "which of " + quote(headers[0]) + " and " + quote(headers[1]) +
              " is the font file? (neither is .pfa or .pfb)";
        return false;
    }
    for (std::string_view h : headers)
        if (h != e.fontfile)
            addcode(e.othercode, "<" + std::string(h));
    return true;
}

} // namespace

mapline parsemapline(std::string_view line, mapentry &out, std::string &err) {
    out = mapentry{};
    err.clear();
    if (const mapline kind = checkline(line, err); kind != mapline::entry)
        return kind;
    mapentry e;
    linewords w;
    if (!splitline(line, e, w, err) || !takenames(w.names, e, err) || !takefiles(w.files, e, err))
        return mapline::bad;
    out = std::move(e);
    return mapline::entry;
}

void readmap(std::string_view text, std::map<std::string, mapentry> &entries,
             std::vector<std::string> &warnings, std::map<std::string, std::string> *bad) {
    size_t lineno = 0, nwarnings = 0;
    auto warn = [&](const std::string &what) {
        if (nwarnings++ < maxmapwarnings)
            warnings.push_back("line " + std::to_string(lineno) + ": " + what);
    };
    // Where each TFM name read here was defined.
    std::map<std::string, size_t, std::less<>> defined;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineno;
        mapentry e;
        std::string err;
        switch (parsemapline(line, e, err)) {
        case mapline::bad: {
            warn(err + "; the line is ignored");
            if (!bad)
                break;
            const size_t b = line.find_first_not_of(" \t");
            const size_t e = b == std::string_view::npos ? b : line.find_first_of(" \t\r", b);
            const std::string name(b == std::string_view::npos ? std::string_view()
                                                               : line.substr(b, e - b));
            if (!name.empty() && !entries.count(name))
                bad->try_emplace(name, "line " + std::to_string(lineno) + ": " + err);
            break;
        }
        case mapline::blank: {
            // dvips skips a line that begins with a blank: say so when it
            // looks like an entry, which pdfTeX would read.
            size_t k = 0;
            while (k < line.size() && isblank(line[k]))
                ++k;
            if (k > 0 && k < line.size() && line[k] != '\r' && !iscomment(line[k]))
                warn("begins with a blank, so it is ignored (as dvips ignores it)");
            break;
        }
        case mapline::entry: {
            // A TFM name defined twice: the first definition stands, with a
            // warning. That is what dvips does within its map file (dvips 2022
            // with "-u file.map"; the tests ask dvips), and what the pdfTeX
            // manual gives for a map file: "duplicate later map entries within
            // the file are ignored and a warning is issued".
            const auto [it, added] = entries.try_emplace(e.tfmname, e);
            if (!added) {
                const auto first = defined.find(e.tfmname);
                warn(quote(e.tfmname) + " defined again; the definition " +
                     (first != defined.end() ? "of line " + std::to_string(first->second)
                                             : std::string("read before")) +
                     " stands");
                break;
            }
            defined.emplace(e.tfmname, lineno);
            if (!e.othercode.empty())
                warn("PostScript code for " + quote(e.tfmname) +
                     " that a raster font does not apply: " + quote(e.othercode));
            break;
        }
        }
    }
    if (nwarnings > maxmapwarnings)
        warnings.push_back(std::to_string(nwarnings - maxmapwarnings) + " more warnings");
}

mapindex::mapindex(std::string_view text) : text_(text) {
    lines_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t pos = 0, number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        lineref ref{{}, pos, end - pos, ++number};
        pos = end + 1;
        if (line.empty() || iscomment(line[0]))
            continue;
        // A line that begins with a blank is no entry, but one too long is
        // a bad line of the word after the blanks, as readmap takes it.
        if (isblank(line[0]) && line.size() <= maxmapline)
            continue;
        // The TFM name is the first word, unless the line begins with code
        // or a file: then the parse says which name it is.
        size_t b = 0;
        while (b < line.size() && isblank(line[b]))
            ++b;
        if (b == line.size())
            continue;
        size_t e = b;
        while (e < line.size() && !isblank(line[e]) && line[e] != '\r')
            ++e;
        std::string_view name = line.substr(b, e - b);
        mapentry entry;
        std::string err;
        if ((line[b] == '"' || line[b] == '<') && parsemapline(line, entry, err) == mapline::entry)
            name = line.substr(line.find(entry.tfmname), entry.tfmname.size());
        ref.name = name;
        lines_.push_back(ref);
    }
    size_t buckets = 64;
    while (buckets < 2 * lines_.size())
        buckets *= 2;
    heads_.assign(buckets, 0);
    tails_.assign(buckets, 0);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const size_t b = hash(lines_[i].name) & (buckets - 1);
        const auto self = static_cast<uint32_t>(i + 1);
        if (tails_[b])
            lines_[tails_[b] - 1].next = self;
        else
            heads_[b] = self;
        tails_[b] = self;
    }
}

// FNV-1a.
uint64_t mapindex::hash(std::string_view name) {
    uint64_t h = 14695981039346656037u;
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return h;
}

mapline mapindex::lookup(std::string_view tfmname, mapentry &out, std::string &err) const {
    out = mapentry{};
    err.clear();
    std::string firstbad;
    const size_t bucket = hash(tfmname) & (heads_.size() - 1);
    for (uint32_t at = heads_[bucket]; at; at = lines_[at - 1].next) {
        const lineref &r = lines_[at - 1];
        if (r.name != tfmname)
            continue;
        mapentry e;
        std::string why;
        switch (parsemapline(text_.substr(r.at, r.length), e, why)) {
        case mapline::entry:
            if (e.tfmname != tfmname)
                break;
            out = std::move(e);
            return mapline::entry;
        case mapline::bad:
            if (firstbad.empty())
                firstbad = "line " + std::to_string(r.number) + ": " + why;
            break;
        case mapline::blank:
            break;
        }
    }
    if (firstbad.empty())
        return mapline::blank;
    err = firstbad;
    return mapline::bad;
}

} // namespace fontkit
