// Painting rules and character rasters into the page. Painting only sets
// bits, so the order of rules and characters does not matter.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.h"
#include "driver/settings.h"
#include "fonts/fonts.h"

int16_t xcp = 0, ycp = 0;

// The pixels k..31 of a word (k = 0..31), leftmost pixel in bit 31.
static inline uint32_t rightmask(int k) { return 0xFFFFFFFFu >> k; }

namespace {
// Sets columns from bit bs of word ws up to, not including, bit be of word
// we.
inline void fillrow(uint32_t *row, int ws, int we, int bs, int be) {
    if (ws == we) {
        row[ws] |= rightmask(bs) & ~rightmask(be);
    } else {
        row[ws] |= rightmask(bs);
        for (int i = ws + 1; i < we; ++i)
            row[i] = 0xFFFFFFFFu;
        if (we < ROWWORDS)
            row[we] |= ~rightmask(be);
    }
}
} // namespace

void paintrect(int16_t x16, int16_t y16, int16_t w16, int16_t h16) {
    const int x = x16, y = y16, w = w16, h = h16;
    if (w <= 0 || h <= 0)
        return;
    if (x + w <= 0 || x >= PAGEWIDTH || y + h <= 0 || y >= PAGEHEIGHT)
        return;
    const int x0 = x < 0 ? 0 : x;
    const int x1 = x + w > PAGEWIDTH ? PAGEWIDTH : x + w;
    const int ws = x0 / 32, we = x1 / 32, bs = x0 % 32, be = x1 % 32;
    const int r0 = y < 0 ? 0 : y;
    const int r1 = y + h > PAGEHEIGHT ? PAGEHEIGHT : y + h;
    // Bottom up, a quarter of the page at a time.
    for (int bottom = r0; bottom < r1;) {
        const int top = std::min(r1 - 1, bottom - bottom % QUARTERROWS + QUARTERROWS - 1);
        uint32_t *const first =
            quarterrows(static_cast<int16_t>(bottom), static_cast<int16_t>(top));
        for (int k = 0; k <= top - bottom; ++k)
            fillrow(first + k * ROWWORDS, ws, we, bs, be);
        bottom = top + 1;
    }
}

namespace {
// ORs n raster rows of the given words each into the page rows at row and
// below, shifted right by s bits from page word q, for a raster that lies
// wholly within the row.
void paintrows(uint32_t *row, const uint32_t *src, int n, int words, int q, int s) {
    uint32_t *dst = row + q;
    if (s == 0) {
        for (int k = 0; k < n; ++k, src += words, dst -= ROWWORDS)
            for (int j = 0; j < words; ++j)
                dst[j] |= src[j];
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        // A raster of one word, the most common at this resolution, lands
        // on two page words, the second at the higher address: one 64-bit
        // OR of the two, the first the less significant half.
        if (words == 1) {
            for (int k = 0; k < n; ++k, dst -= ROWWORDS) {
                const uint64_t v = src[k] >> s | uint64_t{src[k] << (32 - s)} << 32;
                uint64_t d;
                std::memcpy(&d, dst, 8);
                d |= v;
                std::memcpy(dst, &d, 8);
            }
            return;
        }
    }
    // Each page word takes the right part of one raster word and the left
    // part of the next, and is read and written once.
    for (int k = 0; k < n; ++k, src += words, dst -= ROWWORDS) {
        uint32_t carry = 0;
        for (int j = 0; j < words; ++j) {
            const uint32_t b = src[j];
            dst[j] |= carry | b >> s;
            carry = b << (32 - s);
        }
        dst[words] |= carry;
    }
}

// The same for a raster that reaches past either edge of the row: what
// falls off the page is dropped.
void paintclipped(uint32_t *row, const uint32_t *src, int n, int words, int q0, int s) {
    for (int k = 0; k < n; ++k, src += words) {
        uint32_t *const dst = row - k * ROWWORDS;
        for (int j = 0; j < words; ++j) {
            const uint32_t b = src[j];
            if (!b)
                continue;
            const int q = q0 + j;
            if (q >= 0 && q < ROWWORDS)
                dst[q] |= b >> s;
            if (s > 0 && q + 1 >= 0 && q + 1 < ROWWORDS)
                dst[q + 1] |= b << (32 - s);
        }
    }
}
} // namespace

void dispchar(int c) {
    font_entry *f = fontst.curfont;
    char_entry &ce = f->chars[c];
    if (!ce.raster)
        loadchar(c);
    if (!ce.raster)
        return;
    ++ce.paintcount;
    const int wp = ce.wp, hp = ce.hp;
    const int xcorner = xcp - ce.xoffp;
    const int ycorner = ycp - hp + ce.yoffp + 1;
    const int words = (wp + 31) / 32;
    if (settings.tracebits & TRACE_RASTER) {
        std::printf("\r\ndispchar(): (xcp,ycp) = (%d,%d) (xcorner,ycorner) = (%d,%d)\r\n", xcp, ycp,
                    static_cast<int16_t>(xcorner), static_cast<int16_t>(ycorner));
        std::printf("            (wp,hp) = (%d,%d)  (xoffp,yoffp) = (%d,%d)\r\n", wp, hp, ce.xoffp,
                    ce.yoffp);
        for (int i = 0; i < hp; ++i) {
            for (int j = 0; j < words; ++j)
                std::printf(" %08lx", static_cast<unsigned long>(ce.raster[i * words + j]));
            std::printf("\r\n");
        }
    }
    // Each raster word lands on at most two page words, split at the
    // page-word boundary by the same shift for the whole character; what
    // falls off the page is dropped.
    const int q0 = xcorner >= 0 ? xcorner / 32 : -((31 - xcorner) / 32);
    const int s = xcorner - 32 * q0;
    // The last word written is q0 + words when the raster is shifted.
    const bool inside = q0 >= 0 && q0 + words + (s > 0) <= ROWWORDS;
    // Raster rows top down: row i lands on page row rtop - i.
    const int rtop = ycorner + hp - 1;
    int i = rtop >= PAGEHEIGHT ? rtop - (PAGEHEIGHT - 1) : 0;
    const int iend = rtop - hp + 1 < 0 ? rtop + 1 : hp;
    while (i < iend) {
        // The rows down to the bottom of this quarter, or of the raster.
        const int r = rtop - i;
        const int qbottom = r - r % QUARTERROWS;
        const int n = std::min(iend - i, r - qbottom + 1);
        uint32_t *const first =
            quarterrows(static_cast<int16_t>(r), static_cast<int16_t>(r - n + 1));
        const uint32_t *src = ce.raster + i * words;
        if (inside)
            paintrows(first, src, n, words, q0, s);
        else
            paintclipped(first, src, n, words, q0, s);
        i += n;
    }
}
