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

constexpr const char *kProgram = "dvidot-preview";
constexpr const char *kUsage =
    "usage: dvidot-preview FILE[.p18] [-o PREFIX] [--scale N] [--info]\n";
constexpr int kMaxScale = 64;

void printHelp() {
    std::fputs(kUsage, stdout);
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

int usageError(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n%s", kProgram, message.c_str(), kUsage);
    return 2;
}

struct Options {
    std::string input;
    std::string prefix;
    bool prefixGiven = false;
    int scale = 1;
    bool info = false;
};

bool parseScale(std::string_view text, int &scale) {
    if (text.empty() || text.size() > 3)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxScale)
        return false;
    scale = value;
    return true;
}

// Returns -1 when the options are fine, otherwise the exit code.
int parseArgs(int argc, char **argv, Options &opt) {
    bool inputGiven = false;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsDone = true;
            } else if (arg == "-h" || arg == "--help") {
                printHelp();
                return 0;
            } else if (arg == "--info") {
                opt.info = true;
            } else if (arg == "-o") {
                if (i + 1 >= argc)
                    return usageError("-o needs a PREFIX");
                opt.prefix = argv[++i];
                if (opt.prefix.empty())
                    return usageError("empty PREFIX");
                opt.prefixGiven = true;
            } else if (arg == "--scale" || arg.starts_with("--scale=")) {
                std::string_view value;
                if (arg == "--scale") {
                    if (i + 1 >= argc)
                        return usageError("--scale needs a number");
                    value = argv[++i];
                } else {
                    value = arg.substr(8);
                }
                if (!parseScale(value, opt.scale))
                    return usageError("--scale takes a whole number from 1 to " +
                                      std::to_string(kMaxScale) + ", not \"" + std::string(value) +
                                      "\"");
            } else {
                return usageError("unknown option \"" + std::string(arg) + "\"");
            }
        } else {
            if (inputGiven)
                return usageError("only one FILE, please");
            opt.input = arg;
            inputGiven = true;
        }
    }
    if (!inputGiven)
        return usageError("no FILE given");
    // As dvidot gives a name without extension .dvi, this gives it .p18.
    const std::size_t base = opt.input.find_last_of('/');
    if (opt.input.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos)
        opt.input += ".p18";
    if (!opt.prefixGiven) {
        opt.prefix = opt.input;
        const std::size_t n = opt.prefix.size();
        if (n > 4 && opt.prefix[n - 4] == '.' &&
            (opt.prefix.compare(n - 3, 3, "p18") == 0 || opt.prefix.compare(n - 3, 3, "P18") == 0))
            opt.prefix.resize(n - 4);
    }
    return -1;
}

std::string describeBox(const p18::InkBox &box) {
    if (box.empty())
        return "no ink";
    return "ink x " + std::to_string(box.left) + ".." + std::to_string(box.right) + ", y " +
           std::to_string(box.top) + ".." + std::to_string(box.bottom) + " (rows " +
           std::to_string(p18::rowFromBottom(box.top)) + ".." +
           std::to_string(p18::rowFromBottom(box.bottom)) + ")";
}

void printInfo(const p18::Page &page) {
    const p18::PageStats &s = page.stats;
    std::printf("page %d: %d band%s, %d segment%s, %d space%s, %zu bytes at offset %zu, %s\n",
                page.number, s.bands, s.bands == 1 ? "" : "s", s.segments,
                s.segments == 1 ? "" : "s", s.spaces, s.spaces == 1 ? "" : "s", s.bytes, s.offset,
                describeBox(s.ink).c_str());
    std::fflush(stdout);
}

// A PNG that could not be written; unwinds out of the decoder's page sink.
struct OutputError {
    std::string path;
    std::string reason;
};

struct FileCloser {
    std::FILE *fp;
    ~FileCloser() { std::fclose(fp); }
};

} // namespace

int main(int argc, char **argv) {
    Options opt;
    if (const int rc = parseArgs(argc, argv, opt); rc >= 0)
        return rc;

    std::FILE *fp = std::fopen(opt.input.c_str(), "rb");
    if (fp == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, opt.input.c_str(), std::strerror(errno));
        return 1;
    }
    FileCloser closer{fp};

    const bool writePngs = !opt.info || opt.prefixGiven;
    p18::Decoder decoder([&](const p18::Page &page) {
        if (opt.info)
            printInfo(page);
        if (writePngs) {
            const std::string path = opt.prefix + "-" + std::to_string(page.number) + ".png";
            std::string reason;
            if (!preview::writePng(path, page.bitmap, opt.scale, reason))
                throw OutputError{path, reason};
        }
    });

    try {
        std::vector<std::uint8_t> buf(64 * 1024);
        for (bool first = true;; first = false) {
            const std::size_t n = std::fread(buf.data(), 1, buf.size(), fp);
            // A DVI file begins with pre (247) and format 2.
            if (first && n >= 2 && buf[0] == 0xF7 && buf[1] == 0x02) {
                std::fprintf(stderr, "%s: %s: this is a DVI file; print it with dvidot first\n",
                             kProgram, opt.input.c_str());
                return 1;
            }
            if (n > 0)
                decoder.feed({buf.data(), n});
            if (n < buf.size()) {
                if (std::ferror(fp)) {
                    std::fprintf(stderr, "%s: %s: read error at offset %zu: %s\n", kProgram,
                                 opt.input.c_str(), decoder.offset(), std::strerror(errno));
                    return 1;
                }
                break;
            }
        }
        decoder.finish();
    } catch (const p18::DecodeError &e) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, opt.input.c_str(), e.what());
        return 1;
    } catch (const OutputError &e) {
        std::fprintf(stderr, "%s: %s: cannot write: %s\n", kProgram, e.path.c_str(),
                     e.reason.c_str());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, opt.input.c_str(), e.what());
        return 1;
    }

    if (opt.info)
        std::printf("%s: %d page%s, %zu bytes\n", opt.input.c_str(), decoder.pages(),
                    decoder.pages() == 1 ? "" : "s", decoder.offset());
    return 0;
}
