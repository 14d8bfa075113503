#include "printer/printer.h"

#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/bitmap.h"
#include "driver/diag.h"
#include "driver/settings.h"

outfile outfp;

namespace {
constexpr int SPACECOLS = 18; // a space advances the head 1/10 inch

bool blank(const uint8_t *line, int c) {
    return !(line[3 * c] | line[3 * c + 1] | line[3 * c + 2]);
}

void segment(const uint8_t *line, int from, int to) {
    const int n = to - from;
    const uint8_t head[5] = {27, '*', 39, static_cast<uint8_t>(n % 256),
                             static_cast<uint8_t>(n / 256)};
    outfp.put(head, sizeof head);
    outfp.put(line + 3 * from, static_cast<size_t>(3 * n));
}

// Number of columns up to and including the last non-blank one among the
// first n. Blank stretches are skipped eight columns (24 bytes) at a time.
int inkedcolumns(const uint8_t *line, int n) {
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

// Writes the first n columns of line and CR LF; column n - 1 is inked, and
// n == 0 (a blank band) writes CR LF alone.
void printcolumns(const uint8_t *line, int n) {
    if (n == 0) {
        outfp.put("\r\n", 2);
        return;
    }
    if (!settings.runlength) {
        segment(line, 0, n);
        outfp.put("\r\n", 2);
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
                outfp.put(static_cast<uint8_t>(' '));
            s = c + SPACECOLS * (len / SPACECOLS);
            c = s;
        } else {
            c += len;
        }
    }
    segment(line, s, n);
    outfp.put("\r\n", 2);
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

namespace {
// Transposes an 8 x 8 bit matrix held row by row from the most significant
// byte, the leftmost column in each byte's most significant bit.
inline uint64_t transpose8(uint64_t x) {
    x = (x & 0xAA55AA55AA55AA55ull) | ((x & 0x00AA00AA00AA00AAull) << 7) |
        ((x >> 7) & 0x00AA00AA00AA00AAull);
    x = (x & 0xCCCC3333CCCC3333ull) | ((x & 0x0000CCCC0000CCCCull) << 14) |
        ((x >> 14) & 0x0000CCCC0000CCCCull);
    x = (x & 0xF0F0F0F00F0F0F0Full) | ((x & 0x00000000F0F0F0F0ull) << 28) |
        ((x >> 28) & 0x00000000F0F0F0F0ull);
    return x;
}

// The 32 columns of word w of a band by 8 x 8 bit transposes: eight rows
// of eight columns are an 8 x 8 bit matrix, and its transpose holds the
// eight column bytes. Runs anywhere.
void packword_portable(const uint32_t *const rows[24], int w, uint8_t *cols) {
    for (int g = 0; g < 3; ++g) {
        for (int j = 0; j < 4; ++j) {
            uint64_t x = 0;
            for (int i = 0; i < 8; ++i)
                x = (x << 8) | ((rows[8 * g + i][w] >> (24 - 8 * j)) & 0xFF);
            const uint64_t t = transpose8(x);
            uint8_t *col = cols + 3 * 8 * j + g;
            for (int c = 0; c < 8; ++c)
                col[3 * c] = static_cast<uint8_t>(t >> (56 - 8 * c));
        }
    }
}

#if defined(__SSE2__)
// Bytes b of the eight words rows[0..7][w], as the 8-byte halves of two
// registers: lo = bytes 0 and 1, hi = bytes 2 and 3 (0 the least
// significant), the top row in the last byte of each half.
inline void interleave8(const uint32_t *const *rows, int w, __m128i &lo, __m128i &hi) {
    const auto lane = [&](int i) { return static_cast<int>(rows[i][w]); };
    const __m128i a = _mm_set_epi32(lane(4), lane(5), lane(6), lane(7));
    const __m128i b = _mm_set_epi32(lane(0), lane(1), lane(2), lane(3));
    const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    lo = _mm_unpacklo_epi8(u0, u1);
    hi = _mm_unpackhi_epi8(u0, u1);
}

// packword_portable with SSE2: a movemask takes the top bit of sixteen bytes, one
// pin of sixteen rows. Laid out as below, one movemask gives pins 1 to 16
// of a column and another pins 17 to 24 of two; doubling every byte brings
// the next column's bit to the top.
void packword_sse2(const uint32_t *const rows[24], int w, uint8_t *cols) {
    __m128i lo0, hi0, lo1, hi1, lo2, hi2;
    interleave8(rows, w, lo0, hi0);
    interleave8(rows + 8, w, lo1, hi1);
    interleave8(rows + 16, w, lo2, hi2);
    // p[b]: byte b of rows 0..7 in the low half, of rows 8..15 in the high.
    __m128i p0 = _mm_unpacklo_epi64(lo0, lo1), p1 = _mm_unpackhi_epi64(lo0, lo1);
    __m128i p2 = _mm_unpacklo_epi64(hi0, hi1), p3 = _mm_unpackhi_epi64(hi0, hi1);
    // Byte b holds columns 24 - 8b .. 31 - 8b, the leftmost in its top bit.
    // v[c]: the three bytes of column c, the top pins in the lowest byte.
    uint32_t v[32];
    for (int k = 0; k < 8; ++k) {
        const uint32_t n0 = static_cast<uint32_t>(_mm_movemask_epi8(lo2));
        const uint32_t n1 = static_cast<uint32_t>(_mm_movemask_epi8(hi2));
        v[24 + k] = static_cast<uint32_t>(_mm_movemask_epi8(p0)) | (n0 & 0xFF) << 16;
        v[16 + k] = static_cast<uint32_t>(_mm_movemask_epi8(p1)) | (n0 >> 8) << 16;
        v[8 + k] = static_cast<uint32_t>(_mm_movemask_epi8(p2)) | (n1 & 0xFF) << 16;
        v[k] = static_cast<uint32_t>(_mm_movemask_epi8(p3)) | (n1 >> 8) << 16;
        p0 = _mm_add_epi8(p0, p0);
        p1 = _mm_add_epi8(p1, p1);
        p2 = _mm_add_epi8(p2, p2);
        p3 = _mm_add_epi8(p3, p3);
        lo2 = _mm_add_epi8(lo2, lo2);
        hi2 = _mm_add_epi8(hi2, hi2);
    }
    // Four columns are twelve bytes: one 8-byte and one 4-byte store, the
    // bytes in little-endian order as x86 stores them.
    for (int c = 0; c < 32; c += 4) {
        const uint64_t a = v[c] | uint64_t{v[c + 1]} << 24 | uint64_t{v[c + 2]} << 48;
        const uint32_t b = v[c + 2] >> 16 | v[c + 3] << 8;
        std::memcpy(cols + 3 * c, &a, 8);
        std::memcpy(cols + 3 * c + 8, &b, 4);
    }
}
#endif

using packword_fn = void (*)(const uint32_t *const[24], int, uint8_t *);

int assemblewith(packword_fn pack, const uint32_t *const rows[24], uint8_t *line) {
    // The words with ink in any of the 24 rows, found row by row, four
    // words at a time where the processor can.
    uint32_t any[ROWWORDS] = {};
    int from = 0;
#if defined(__SSE2__)
    constexpr int VECWORDS = ROWWORDS / 4 * 4;
    for (int w = 0; w < VECWORDS; w += 4) {
        __m128i acc = _mm_setzero_si128();
        for (int i = 0; i < 24; ++i)
            acc =
                _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[i] + w)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(any + w), acc);
    }
    from = VECWORDS;
#endif
    for (int i = 0; i < 24; ++i)
        for (int w = from; w < ROWWORDS; ++w)
            any[w] |= rows[i][w];
    int inked = ROWWORDS;
    while (inked > 0 && !any[inked - 1])
        --inked;
    for (int w = 0; w < inked; ++w) {
        if (any[w])
            pack(rows, w, line + 96 * w);
        else
            std::memset(line + 96 * w, 0, 96); // blank columns
    }
    return inked;
}
} // namespace

int assembleband(const uint32_t *const rows[24], uint8_t *line) {
#if defined(__SSE2__)
    return assemblewith(packword_sse2, rows, line);
#else
    return assemblewith(packword_portable, rows, line);
#endif
}

int assembleband_portable(const uint32_t *const rows[24], uint8_t *line) {
    return assemblewith(packword_portable, rows, line);
}

void prtline(const uint8_t *line) { printcolumns(line, inkedcolumns(line, PAGEWIDTH)); }

namespace {
// The bands of a page, assembled in the order the page store gives (the
// fewest window changes) and printed from the top. A band's line is valid
// up to its last inked word.
struct pagebands {
    uint8_t line[PAGEHEIGHT / BANDROWS][LINEBYTES];
    int words[PAGEHEIGHT / BANDROWS];
};
} // namespace

void prtbmap() {
    static pagebands *const page = new pagebands;
    constexpr int BANDS = PAGEHEIGHT / BANDROWS, QUARTERBANDS = QUARTERROWS / BANDROWS;
    const int *order = quarterorder();
    // Only the bands the page store handed out for painting can hold ink:
    // the others are neither read nor assembled, and a quarter without ink
    // causes no window change.
    for (int k = 0; k < 4; ++k) {
        const int q = order[k];
        for (int band = q * QUARTERBANDS; band < (q + 1) * QUARTERBANDS; ++band) {
            page->words[band] = 0;
            if (!bandinked(band))
                continue;
            // A band never crosses a quarter of the page, so once its top row
            // is resident all 24 row addresses stay valid for the whole band.
            const int top = BANDROWS * band + BANDROWS - 1;
            const uint32_t *rows[BANDROWS];
            for (int i = 0; i < BANDROWS; ++i)
                rows[i] = rowpeek(static_cast<int16_t>(top - i));
            page->words[band] = assembleband(rows, page->line[band]);
        }
    }
    // The bands print from the top down to the lowest one with ink; a page
    // without ink still prints its top band.
    int lowband = 0;
    while (lowband < BANDS - 1 && page->words[lowband] == 0)
        ++lowband;
    const uint8_t start[3] = {27, '3', 24};
    outfp.put(start, sizeof start);
    for (int band = BANDS - 1; band >= lowband; --band)
        printcolumns(page->line[band], inkedcolumns(page->line[band], page->words[band] * 32));
    const uint8_t end[3] = {27, '2', 12};
    outfp.put(end, sizeof end);
    if (!outfp.flush()) {
        if (outfp.error() == ENOSPC)
            fatalmsg("prtbmap(): Output error -- disk storage probably full");
        // Any other failure to write is reported too: a page lost silently
        // would be reported as printed.
        fatalmsg(fmtmsg("prtbmap(): Output error -- %s", std::strerror(outfp.error())));
    }
}
