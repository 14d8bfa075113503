// dvidot-preview: shows what the printer would put on paper for a .p18 file
// written by dvidot, as one PNG per page.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "pngout.h"
#include "preview/p18decode.h"

namespace {

constexpr const char *program = "dvidot-preview";
constexpr const char *usage = "usage: dvidot-preview FILE[.p18] [-o PREFIX] [--scale N] [--info]\n";
// The help text spells out 1..64 by hand, so a change here needs one there too.
constexpr int maxscale = 64;

void printhelp() {
    std::fputs(usage, stdout);
    std::fputs("\n"
               "Decodes a KX-P1124 printer stream written by dvidot and writes each page\n"
               "as a PNG of 1472 x 2016 dots (180 dots per inch): PREFIX-1.png, PREFIX-2.png...\n"
               "A FILE without extension gets .p18.\n"
               "\n"
               "  -o PREFIX    names of the PNG files (default: FILE without .p18)\n"
               "  --scale N    reduce the image N times (1..64, default 1); a pixel is black\n"
               "               when any dot of its N x N cell is\n"
               "  --info       print bands, bit-image segments, spaces, bytes and the inked\n"
               "               box of each page; writes PNGs only when -o is given as well\n"
               "  -h, --help   show this text\n"
               "\n"
               "Exit status: 0 success, 1 unreadable or undecodable stream or a PNG that\n"
               "cannot be written, 2 wrong usage. A page that fails to decode gets no PNG;\n"
               "the pages before it keep theirs.\n",
               stdout);
}

// Returns the exit code for wrong usage, so that parseargs can hand the result straight on to
// main.
int usageerror(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usage);
    return 2;
}

// prefixgiven tells a prefix from -o apart from one derived from the file name: with --info only
// the former makes main write PNGs.
struct options {
    std::string input;
    std::string prefix;
    bool prefixgiven = false;
    int scale = 1;
    bool info = false;
};

// Takes plain digits only, so "+4" and "2.5" are refused while "064" is 64. The limit of three
// characters keeps value at 999 or less, so the sum cannot overflow before the range check. scale
// is left as it was on failure.
bool parsescale(std::string_view text, int &scale) {
    if (text.empty() || text.size() > 3)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > maxscale)
        return false;
    scale = value;
    return true;
}

// Returns -1 when the options are fine, otherwise the exit code.
int parseargs(int argc, char **argv, options &opt) {
    bool inputgiven = false;
    bool optionsdone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is too short to be an option and counts as the FILE, as does whatever follows
        // "--".
        if (!optionsdone && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsdone = true;
            } else if (arg == "-h" || arg == "--help") {
                printhelp();
                return 0;
            } else if (arg == "--info") {
                opt.info = true;
            } else if (arg == "-o") {
                if (i + 1 >= argc)
                    return usageerror("-o needs a PREFIX");
                // The next argument is taken whatever it looks like: "-o --info" sets the prefix
                // "--info" and does not turn on the report.
                opt.prefix = argv[++i];
                if (opt.prefix.empty())
                    return usageerror("empty PREFIX");
                opt.prefixgiven = true;
            } else if (arg == "--scale" || arg.starts_with("--scale=")) {
                std::string_view value;
                if (arg == "--scale") {
                    if (i + 1 >= argc)
                        return usageerror("--scale needs a number");
                    value = argv[++i];
                } else {
                    // Skips the 8 characters of "--scale="; when nothing follows them, parsescale
                    // refuses the empty rest.
                    value = arg.substr(8);
                }
                if (!parsescale(value, opt.scale))
                    return usageerror("--scale takes a whole number from 1 to " +
                                      std::to_string(maxscale) + ", not \"" + std::string(value) +
                                      "\"");
            } else {
                return usageerror("unknown option \"" + std::string(arg) + "\"");
            }
        } else {
            if (inputgiven)
                return usageerror("only one FILE, please");
            opt.input = arg;
            inputgiven = true;
        }
    }
    if (!inputgiven)
        return usageerror("no FILE given");
    // As dvidot gives a name without extension .dvi, this gives it .p18.
    const std::size_t base = opt.input.find_last_of('/');
    // The search starts behind the last slash, so a dot in a directory name does not count:
    // "out.d/page" becomes "out.d/page.p18", while "page.prn" stays as it is.
    if (opt.input.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos)
        opt.input += ".p18";
    if (!opt.prefixgiven) {
        opt.prefix = opt.input;
        const std::size_t n = opt.prefix.size();
        // "doc.p18" has 7 characters with the dot at index 3, and is cut to "doc". Other
        // extensions stay in the prefix, so "doc.prn" leads to "doc.prn-1.png". With n > 4 a file
        // called just ".p18" does not end up with an empty prefix.
        if (n > 4 && opt.prefix[n - 4] == '.' &&
            (opt.prefix.compare(n - 3, 3, "p18") == 0 || opt.prefix.compare(n - 3, 3, "P18") == 0))
            opt.prefix.resize(n - 4);
    }
    return -1;
}

std::string describebox(const p18::inkbox &box) {
    if (box.empty())
        return "no ink";
    // The rows count from the bottom of the sheet, so they fall where y rises: y 100..123 is
    // printed as rows 1915..1892.
    return "ink x " + std::to_string(box.left) + ".." + std::to_string(box.right) + ", y " +
           std::to_string(box.top) + ".." + std::to_string(box.bottom) + " (rows " +
           std::to_string(p18::rowfrombottom(box.top)) + ".." +
           std::to_string(p18::rowfrombottom(box.bottom)) + ")";
}

void printinfo(const p18::decodedpage &page) {
    const p18::pagestats &s = page.stats;
    std::printf("page %d: %d band%s, %d segment%s, %d space%s, %zu bytes at offset %zu, %s\n",
                page.number, s.bands, s.bands == 1 ? "" : "s", s.segments,
                s.segments == 1 ? "" : "s", s.spaces, s.spaces == 1 ? "" : "s", s.bytes, s.offset,
                describebox(s.ink).c_str());
    // Puts the line out before decoding goes on, so that with stdout sent to a file or pipe it
    // still comes ahead of an error message about a later page.
    std::fflush(stdout);
}

// A PNG that could not be written; unwinds out of the decoder's page sink.
struct outputerror {
    std::string path;
    std::string reason;
};

// Closes the file on each way out of main once it is open. fp must not be null, which is why main
// builds this only after checking fopen.
struct filecloser {
    std::FILE *fp;
    ~filecloser() { std::fclose(fp); }
};

} // namespace

int main(int argc, char **argv) {
    options opt;
    // -1 means go on; 0 after the help text and 2 after a usage error end the program here.
    if (const int rc = parseargs(argc, argv, opt); rc >= 0)
        return rc;

    std::FILE *fp = std::fopen(opt.input.c_str(), "rb");
    if (fp == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", program, opt.input.c_str(), std::strerror(errno));
        return 1;
    }
    filecloser closer{fp};

    const bool writepngs = !opt.info || opt.prefixgiven;
    // The decoder calls this from inside feed as each page is completed, so pages are written
    // while the rest of the file is still unread. It holds references to opt and writepngs, which
    // therefore have to be declared before the decoder and outlive it.
    p18::decoder decoder([&](const p18::decodedpage &page) {
        if (opt.info)
            printinfo(page);
        if (writepngs) {
            const std::string path = opt.prefix + "-" + std::to_string(page.number) + ".png";
            std::string reason;
            if (!preview::writepng(path, page.bitmap, opt.scale, reason))
                throw outputerror{path, reason};
        }
    });

    try {
        std::vector<std::uint8_t> buf(64 * 1024);
        for (bool first = true;; first = false) {
            // fread returns less than a full buffer only at the end of the file or on an error, so
            // a short count ends the loop. A file of exactly 65536 bytes takes a second read,
            // which returns 0.
            const std::size_t n = std::fread(buf.data(), 1, buf.size(), fp);
            // A DVI file begins with pre (247) and format 2.
            if (first && n >= 2 && buf[0] == 0xF7 && buf[1] == 0x02) {
                // Tested before feed, which would stop at the first byte with a decoding error
                // that does not tell the user what to do.
                std::fprintf(stderr, "%s: %s: this is a DVI file; print it with dvidot first\n",
                             program, opt.input.c_str());
                return 1;
            }
            if (n > 0)
                decoder.feed({buf.data(), n});
            if (n < buf.size()) {
                // Checked after feed, so pages completed by the bytes that did arrive are still
                // delivered, and the offset reported includes those bytes.
                if (std::ferror(fp)) {
                    std::fprintf(stderr, "%s: %s: read error at offset %zu: %s\n", program,
                                 opt.input.c_str(), decoder.offset(), std::strerror(errno));
                    return 1;
                }
                break;
            }
        }
        // Catches a stream that stops inside a page, which feed alone cannot know. An empty file
        // passes and counts as 0 pages.
        decoder.finish();
    } catch (const p18::decodeerror &e) {
        std::fprintf(stderr, "%s: %s: %s\n", program, opt.input.c_str(), e.what());
        return 1;
    } catch (const outputerror &e) {
        // outputerror does not derive from std::exception, so this handler is the one that must
        // catch it. The decoder cannot be used after its sink has thrown, hence the return.
        std::fprintf(stderr, "%s: %s: cannot write: %s\n", program, e.path.c_str(),
                     e.reason.c_str());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s: %s\n", program, opt.input.c_str(), e.what());
        return 1;
    }

    // Reached only when the whole stream has been decoded; after a failure the lines of the
    // earlier pages stand without a total.
    if (opt.info)
        std::printf("%s: %d page%s, %zu bytes\n", opt.input.c_str(), decoder.pages(),
                    decoder.pages() == 1 ? "" : "s", decoder.offset());
    return 0;
}
