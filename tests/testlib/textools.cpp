/*
 * Runs TeX command-line tools in temporary directories and parses what they print, so tests can
 * compare a font file with what pktype or gftype read from it. The functions that start a program
 * all go through runprogram, and runon first puts the input bytes in a file. The parsers take the
 * listing text, split it into lines and walk them with regular expressions, one character at a
 * time. Malformed pktype listings throw std::runtime_error. Pixels from bitmaps and from gftype
 * pictures both end up as ink sets relative to the reference point, so glyphs with different
 * margins can be compared.
 */
#include "testlib/textools.h"

#include "support/files.h"
#include "support/proc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testlib {

runresult runprogram(const std::vector<std::string> &argv, const std::filesystem::path &dir) {
    const proc::outcome o = proc::run(argv, dir.string(), {{"TEXFONTS", std::nullopt}});
    return runresult{o.code, o.output};
}

std::string kpsewhich(const std::string &name) {
    tempdir dir;
    const runresult r = runprogram({"kpsewhich", name}, dir.path());
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    // On failure the output is dropped, so a message from the program cannot pass for a path.
    return r.status == 0 ? out : std::string();
}

std::map<std::string, std::filesystem::path> installedfiles(const std::string &pathvar,
                                                            const std::string &extension) {
    tempdir dir;
    const runresult r = runprogram({"kpsewhich", "--expand-path=" + pathvar}, dir.path());
    std::map<std::string, std::filesystem::path> files;
    if (r.status != 0)
        return files;
    std::string dirs = r.output;
    // A newline left on the text would become part of the last directory's name, and that
    // directory would then be skipped.
    while (!dirs.empty() && (dirs.back() == '\n' || dirs.back() == '\r'))
        dirs.pop_back();
    std::istringstream in(dirs);
    // The expansion lists each subdirectory of a "//" path on its own: no recursion here. The
    // current directory, which kpathsea searches first, is not the installation's.
    for (std::string d; std::getline(in, d, ':');) {
        std::error_code ec;
        if (d.empty() || d[0] != '/' || !std::filesystem::is_directory(d, ec))
            continue;
        // The error_code overloads end the scan of a directory that cannot be read instead of
        // throwing. emplace keeps the existing entry, so when two directories hold the same
        // filename the one earlier in the path wins, and so does its full path.
        for (auto it = std::filesystem::directory_iterator(
                 d, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            if (it->path().extension() == extension && it->is_regular_file(ec))
                files.emplace(it->path().filename().string(), it->path());
    }
    return files;
}

runresult runon(const bytevector &bytes, const std::string &filename,
                const std::vector<std::string> &argv) {
    tempdir dir;
    // The file goes into the directory the program runs in, so argv can name it by its bare
    // filename.
    support::writefile(dir / filename, bytes);
    return runprogram(argv, dir.path());
}

// Keeps the lines with an exclamation mark anywhere in them; the result is empty when there are
// none.
std::string complaints(const std::string &listing) {
    std::stringstream in(listing), out;
    std::string line;
    while (std::getline(in, line))
        if (line.find('!') != std::string::npos)
            out << line << '\n';
    return out.str();
}

inkset inkof(const bitmap &b, int hoff, int voff) {
    inkset ink;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y))
                ink.insert({x - hoff, voff - y});
    return ink;
}

namespace {

std::vector<std::string> linesof(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l))
        out.push_back(l);
    return out;
}

// Paints the run counts of a pktype listing into c.bitmap.
void decoderuns(pktypechar &c, const std::string &text) {
    c.bitmap = bitmap::blank(c.width, c.height);
    if (c.width == 0 || c.height == 0)
        return;
    // x and y are the next pixel to paint, and repeat is the pending count for the row in
    // progress. For a 4 x 3 box, "[1]1(2)1(4)" sets repeat to 1, paints row 0 as 1 black, 2 white,
    // 1 black, copies it to row 1, then fills row 2 with white.
    int x = 0, y = 0;
    long repeat = 0;
    auto fail = [&](const std::string &why) {
        throw std::runtime_error("pktype listing, character " + std::to_string(c.code) + ": " +
                                 why);
    };
    size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == ' ' || ch == '\n') {
            ++i;
            continue;
        }
        char close = 0;
        bool black = true;
        // Round brackets hold a white run, square brackets a repeat count, and a bare number is a
        // black run.
        if (ch == '(' || ch == '[') {
            close = ch == '(' ? ')' : ']';
            black = false;
            ++i;
        }
        size_t used = 0;
        long n = 0;
        try {
            // used receives the number of characters stol consumed, which moves i past the number.
            // Text that is no number, or one too large for a long, ends in the same runtime_error
            // as other bad input.
            n = std::stol(text.substr(i), &used);
        } catch (const std::exception &) {
            fail("unreadable run count");
        }
        i += used;
        if (close) {
            if (i >= text.size() || text[i] != close)
                fail("unclosed bracket");
            ++i;
        }
        if (close == ']') {
            repeat = n;
            c.repeatcounts = true;
            continue;
        }
        if (c.width == 0)
            fail("run counts for an empty box");
        while (n > 0) {
            if (y >= c.height)
                fail("more bits than the box holds");
            // A run may cross row ends, so it is painted in pieces. In a box 4 wide with x at 3, a
            // run of 6 is taken as 1, 4 and 1.
            const long take = std::min<long>(n, c.width - x);
            for (long k = 0; k < take; ++k)
                c.bitmap.set(x + static_cast<int>(k), y, black);
            x += static_cast<int>(take);
            n -= take;
            if (x == c.width) {
                // The copies are made only once the row is complete, because the repeat count can
                // come before or in the middle of its runs. It is then cleared, so further rows
                // finished by the same run are not repeated.
                for (long r = 0; r < repeat; ++r) {
                    if (y + 1 + r >= c.height)
                        fail("repeat count past the last row");
                    for (int k = 0; k < c.width; ++k)
                        c.bitmap.set(k, y + 1 + static_cast<int>(r), c.bitmap.at(k, y));
                }
                y += static_cast<int>(repeat) + 1;
                repeat = 0;
                x = 0;
            }
        }
    }
    // Too few runs leave y short of the height or x inside a row; too many were caught while
    // painting.
    if (y != c.height || x != 0)
        fail("run counts do not fill the box");
}

void decodebitmaprows(pktypechar &c, const std::vector<std::string> &rows) {
    c.bitmap = bitmap::blank(c.width, c.height);
    if (c.width == 0 || c.height == 0)
        return;
    if (static_cast<int>(rows.size()) != c.height)
        throw std::runtime_error("pktype listing: wrong number of bitmap rows");
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // A row longer than the box is accepted and its excess ignored; a shorter one is an
            // error.
            if (x >= static_cast<int>(rows[y].size()))
                throw std::runtime_error("pktype listing: short bitmap row");
            c.bitmap.set(x, y, rows[y][x] == '*');
        }
}

} // namespace

pktypefile parsepktype(const std::string &listing) {
    static const std::regex head(
        R"(^(\d+):  Flag byte = (\d+)  Character = (\d+)  Packet length = (\d+))");
    static const std::regex dyn(R"(^  Dynamic packing variable = (\d+))");
    static const std::regex widths(R"(^  TFM width = (-?\d+)  dx = (-?\d+)(?:  dy = (-?\d+))?)");
    static const std::regex box(
        R"(^  Height = (\d+)  Width = (\d+)  X-offset = (-?\d+)  Y-offset = (-?\d+))");
    static const std::regex design(R"(^Design size = (\d+))");
    // The number may carry a minus sign. Reading it as signed and casting keeps the 32-bit
    // pattern, so -1 becomes 0xffffffff.
    static const std::regex checksum(R"(^Checksum = (-?\d+))");
    static const std::regex res(R"(^Resolution: horizontal = (\d+)  vertical = (\d+))");
    const std::vector<std::string> lines = linesof(listing);
    pktypefile file;
    std::vector<pktypechar> &out = file.chars;
    // The comment is the line in quotes after the banner.
    if (lines.size() > 1 && lines[1].size() >= 2 && lines[1].front() == '\'' &&
        lines[1].back() == '\'')
        file.comment = lines[1].substr(1, lines[1].size() - 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        // Preamble fields are looked for only until the first character has been stored.
        if (out.empty()) {
            if (std::regex_search(lines[i], m, design))
                file.designsize = static_cast<uint32_t>(std::stoul(m[1]));
            else if (std::regex_search(lines[i], m, checksum))
                file.checksum = static_cast<uint32_t>(std::stoll(m[1]));
            else if (std::regex_search(lines[i], m, res)) {
                file.hppp = static_cast<uint32_t>(std::stoul(m[1]));
                file.vppp = static_cast<uint32_t>(std::stoul(m[2]));
            }
        }
        if (!std::regex_search(lines[i], m, head))
            continue;
        // Each later search overwrites m, so the fields of one line must be copied out before the
        // next line is matched.
        pktypechar c;
        c.offset = std::stol(m[1]);
        c.flag = std::stoi(m[2]);
        c.code = static_cast<uint32_t>(std::stoul(m[3]));
        c.packetlength = static_cast<uint32_t>(std::stoul(m[4]));
        // A character takes four lines in fixed order: flag byte, packing variable, widths, box.
        // The size test covers all three lines after the first.
        if (i + 3 >= lines.size() || !std::regex_search(lines[i + 1], m, dyn))
            throw std::runtime_error("pktype listing: no packing variable after a flag byte");
        c.dyn_f = std::stoi(m[1]);
        if (!std::regex_search(lines[i + 2], m, widths))
            throw std::runtime_error("pktype listing: no TFM width line");
        c.tfm = static_cast<int32_t>(std::stol(m[1]));
        c.dx = static_cast<int32_t>(std::stol(m[2]));
        c.dy = m[3].matched ? static_cast<int32_t>(std::stol(m[3])) : 0;
        if (!std::regex_search(lines[i + 3], m, box))
            throw std::runtime_error("pktype listing: no box line");
        c.height = std::stoi(m[1]);
        c.width = std::stoi(m[2]);
        c.hoff = std::stoi(m[3]);
        c.voff = std::stoi(m[4]);
        // The raster follows on lines indented by two spaces, up to the next offset line.
        std::vector<std::string> body;
        size_t j = i + 4;
        for (; j < lines.size() && lines[j].rfind("  ", 0) == 0; ++j)
            body.push_back(lines[j].substr(2));
        // The loop's own increment then lands on line j, which may already be the next character's
        // flag line.
        i = j - 1;
        if (c.dyn_f == 14) {
            for (std::string &r : body)
                while (!r.empty() && r.back() == ' ')
                    r.pop_back();
            decodebitmaprows(c, body);
        } else {
            std::string text;
            // The added space keeps counts on neighbouring lines apart; "12" followed by "3" would
            // otherwise read as 123.
            for (const std::string &b : body)
                text += b + ' ';
            decoderuns(c, text);
        }
        out.push_back(std::move(c));
    }
    return file;
}

inkset gftypechar::ink() const {
    inkset ink;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t x = 0; x < rows[r].size(); ++x)
            if (rows[r][x] == '*')
                ink.insert({leftm + static_cast<int>(x), topn - static_cast<int>(r)});
    return ink;
}

std::vector<gftypechar> parsegftypeimages(const std::string &listing) {
    static const std::regex head(R"(^(\d+): beginning of char (\d+)(?: with extension (\d+))?)");
    static const std::regex top(
        R"(^\.<--This pixel's lower left corner is at \((-?\d+),(-?\d+)\))");
    static const std::regex bottom(R"(^\.<--This pixel's upper left corner is at)");
    const std::vector<std::string> lines = linesof(listing);
    std::vector<gftypechar> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_search(lines[i], m, head))
            continue;
        gftypechar c;
        c.offset = std::stol(m[1]);
        c.code = static_cast<uint32_t>(std::stoul(m[2]));
        if (m[3].matched) {
            // gftype starts a complaint on the same line with its offset and a colon, so
            // "extension 1" may be followed at once by "126: !...".
            std::string ext = m[3];
            const std::string off = m[1];
            // With offset 126, "extension 1126:" is cut back to "1", and character 65 becomes 65 +
            // 256 = 321. The size test makes sure that at least one digit remains for stoul.
            if (m.suffix().str().rfind(":", 0) == 0 && ext.size() > off.size() &&
                ext.compare(ext.size() - off.size(), off.size(), off) == 0)
                ext.resize(ext.size() - off.size());
            c.code += 256 * static_cast<uint32_t>(std::stoul(ext));
        }
        size_t j = i + 1;
        for (; j < lines.size() && !std::regex_search(lines[j], m, top); ++j) {
            // A character without a picture must not take the picture of the one after it, so the
            // search also stops at the next heading or the postamble.
            if (std::regex_search(lines[j], head) || lines[j].rfind("Postamble", 0) == 0)
                break;
            if (lines[j].find("too large to be displayed") != std::string::npos)
                c.clipped = true;
        }
        // Matching again tells a found marker from the other ways the loop can end. Without a
        // marker the character is still returned, with no rows.
        if (j < lines.size() && std::regex_search(lines[j], m, top)) {
            c.leftm = std::stoi(m[1]);
            // The marker stands one row above the picture: a printed height of 21 gives topn 20.
            c.topn = std::stoi(m[2]) - 1;
            for (++j; j < lines.size() && !std::regex_search(lines[j], bottom); ++j) {
                std::string r = lines[j];
                while (!r.empty() && r.back() == ' ')
                    r.pop_back();
                // Blank rows are kept as empty strings, since a row's index determines its height.
                c.rows.push_back(r);
            }
        }
        // Go on from the bottom marker, or from the line that ended the search.
        i = (j < lines.size() && std::regex_search(lines[j], bottom)) ? j : j - 1;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace testlib
