#include "printer/printer.h"

#include <cerrno>
#include <cstring>

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/settings.h"

FILE *outfp = nullptr;

namespace {
constexpr int SPACECOLS = 18; // a space advances the head 1/10 inch

bool blank(const uint8_t *line, int c) {
    return !(line[3 * c] | line[3 * c + 1] | line[3 * c + 2]);
}

void segment(const uint8_t *line, int from, int to) {
    int n = to - from;
    std::fprintf(outfp, "\x1b*%c%c%c", 39, n % 256, n / 256);
    std::fwrite(line + 3 * from, 1, static_cast<size_t>(3 * n), outfp);
}
} // namespace

void begindoc() {
    getbmap();
    if (settings.runlength && !settings.silent)
        conline("[Run-length encoding of output file]");
}

void enddoc() {}

// Transposes an 8 x 8 bit matrix held row by row from the most significant
// byte, the leftmost column in each byte's most significant bit.
static uint64_t transpose8(uint64_t x) {
    x = (x & 0xAA55AA55AA55AA55ull) | ((x & 0x00AA00AA00AA00AAull) << 7) |
        ((x >> 7) & 0x00AA00AA00AA00AAull);
    x = (x & 0xCCCC3333CCCC3333ull) | ((x & 0x0000CCCC0000CCCCull) << 14) |
        ((x >> 14) & 0x0000CCCC0000CCCCull);
    x = (x & 0xF0F0F0F00F0F0F0Full) | ((x & 0x00000000F0F0F0F0ull) << 28) |
        ((x >> 28) & 0x00000000F0F0F0F0ull);
    return x;
}

uint8_t packbyte(const uint32_t *const rows[8], uint32_t mask) {
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i)
        if (*rows[i] & mask)
            b = static_cast<uint8_t>(b | (0x80 >> i));
    return b;
}

// Number of columns up to and including the last non-blank one. Blank
// stretches are skipped eight columns (24 bytes) at a time.
static int inkedcolumns(const uint8_t *line) {
    int n = PAGEWIDTH;
    while (n >= 8) {
        uint64_t a, b, c;
        std::memcpy(&a, line + 3 * (n - 8), 8);
        std::memcpy(&b, line + 3 * (n - 8) + 8, 8);
        std::memcpy(&c, line + 3 * (n - 8) + 16, 8);
        if (a | b | c)
            break;
        n -= 8;
    }
    while (n > 0 && blank(line, n - 1))
        --n;
    return n;
}

void prtline(const uint8_t *line) {
    const int n = inkedcolumns(line);
    if (n == 0) {
        std::fputs("\r\n", outfp);
        return;
    }
    if (!settings.runlength) {
        segment(line, 0, n);
        std::fputs("\r\n", outfp);
        return;
    }
    // Runs of 18 or more blank columns become spaces; the remainder of
    // such a run stays graphics, so every column keeps its position.
    int s = 0, c = 0;
    while (c < n) {
        if (!blank(line, c)) {
            ++c;
            continue;
        }
        int len = 0;
        while (blank(line, c + len))
            ++len; // column n - 1 is inked
        if (len >= SPACECOLS) {
            if (c > s)
                segment(line, s, c);
            for (int i = 0; i < len / SPACECOLS; ++i)
                std::fputc(' ', outfp);
            s = c + SPACECOLS * (len / SPACECOLS);
            c = s;
        } else {
            c += len;
        }
    }
    segment(line, s, n);
    std::fputs("\r\n", outfp);
}

void prtbmap() {
    int lowest = PAGEHEIGHT - 1;
    for (int r = 0; r < PAGEHEIGHT - 1; ++r) {
        const uint32_t *row = rowaddr(static_cast<int16_t>(r));
        bool inked = false;
        for (int w = 0; w < ROWWORDS && !inked; ++w)
            inked = row[w] != 0;
        if (inked) {
            lowest = r;
            break;
        }
    }
    std::fprintf(outfp,
                 "\x1b"
                 "3%c",
                 24);
    uint8_t line[LINEBYTES];
    for (int band = PAGEHEIGHT / 24 - 1; band >= lowest / 24; --band) {
        const int top = 24 * band + 23;
        std::memset(line, 0, sizeof line);
        // A band never crosses a quarter of the page, so once its top row is
        // resident all 24 row addresses stay valid for the whole band.
        const uint32_t *base[24];
        for (int i = 0; i < 24; ++i)
            base[i] = rowaddr(static_cast<int16_t>(top - i));
        for (int w = 0; w < ROWWORDS; ++w) {
            const uint32_t *rows[24];
            uint32_t any = 0;
            for (int i = 0; i < 24; ++i) {
                rows[i] = base[i] + w;
                any |= *rows[i];
            }
            if (!any)
                continue; // blank columns stay zero
            // packbyte for all 32 columns of the word at once: eight rows of
            // eight columns are an 8 x 8 bit matrix, and its transpose holds
            // the eight column bytes.
            for (int g = 0; g < 3; ++g) {
                for (int j = 0; j < 4; ++j) {
                    uint64_t x = 0;
                    for (int i = 0; i < 8; ++i)
                        x = (x << 8) | ((*rows[8 * g + i] >> (24 - 8 * j)) & 0xFF);
                    x = transpose8(x);
                    uint8_t *col = line + 3 * (32 * w + 8 * j) + g;
                    for (int c = 0; c < 8; ++c)
                        col[3 * c] = static_cast<uint8_t>(x >> (56 - 8 * c));
                }
            }
        }
        prtline(line);
    }
    std::fputs("\x1b"
               "2",
               outfp);
    std::fputc(12, outfp);
    std::fflush(outfp);
    if (std::ferror(outfp)) {
        if (errno == ENOSPC)
            fatalmsg("prtbmap(): Output error -- disk storage probably full");
        // Any other failure to write is reported too: a page lost silently
        // would be reported as printed.
        fatalmsg(fmtmsg("prtbmap(): Output error -- %s", std::strerror(errno)));
    }
}
