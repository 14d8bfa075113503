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

uint8_t packbyte(const uint32_t *const rows[8], uint32_t mask) {
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i)
        if (*rows[i] & mask)
            b = static_cast<uint8_t>(b | (0x80 >> i));
    return b;
}

void prtline(const uint8_t *line) {
    int n = PAGEWIDTH;
    while (n > 0 && blank(line, n - 1))
        --n;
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
        for (int w = 0; w < ROWWORDS; ++w) {
            const uint32_t *rows[24];
            bool any = false;
            for (int i = 0; i < 24; ++i) {
                rows[i] = rowaddr(static_cast<int16_t>(top - i), static_cast<int16_t>(4 * w));
                any = any || *rows[i];
            }
            if (!any)
                continue; // blank columns stay zero
            for (int k = 0; k < 32; ++k) {
                const uint32_t mask = 0x80000000u >> k;
                uint8_t *col = line + 3 * (32 * w + k);
                col[0] = packbyte(rows, mask);
                col[1] = packbyte(rows + 8, mask);
                col[2] = packbyte(rows + 16, mask);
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
