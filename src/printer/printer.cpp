#include "printer/printer.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2, and AVX-512 with GFNI, are chosen at run time, where the processor
// has them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DVIDOT_X86 1
#include <immintrin.h>
#else
#define DVIDOT_X86 0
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

// Whether the eight columns from column c on (24 bytes) are blank.
bool blankeight(const uint8_t *line, int c) {
    uint64_t a, b, d;
    std::memcpy(&a, line + 3 * c, 8);
    std::memcpy(&b, line + 3 * c + 8, 8);
    std::memcpy(&d, line + 3 * c + 16, 8);
    return !(a | b | d);
}

// Number of columns up to and including the last non-blank one among the
// first n. Blank stretches are skipped eight columns at a time.
int inkedcolumns(const uint8_t *line, int n) {
    while (n >= 8 && blankeight(line, n - 8))
        n -= 8;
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
    // such a run stays graphics, so every column keeps its position. Such a
    // run holds eight blank columns from a multiple of eight on, so the
    // line is searched eight columns at a time, and only the runs found so
    // are measured column by column.
    int s = 0;    // the first column not written yet
    int next = 0; // past the last run measured, an inked column
    for (int x = 0; x + 8 <= n; x += 8) {
        if (x < next || !blankeight(line, x))
            continue;
        int from = x, to = x + 8;
        while (from > next && blank(line, from - 1))
            --from;
        while (blank(line, to))
            ++to; // column n - 1 is inked
        const int len = to - from;
        if (len >= SPACECOLS) {
            if (from > s)
                segment(line, s, from);
            for (int i = 0; i < len / SPACECOLS; ++i)
                outfp.put(static_cast<uint8_t>(' '));
            s = from + SPACECOLS * (len / SPACECOLS);
        }
        next = to;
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
// Transposes the bytes of eight rows of sixteen: lanes 0..7 of c[m] take
// byte 2m of s[0..7], lanes 8..15 byte 2m + 1.
inline void transpose8x16(const __m128i s[8], __m128i c[8]) {
    __m128i a[8], b[8];
    for (int j = 0; j < 8; j += 2) {
        a[j] = _mm_unpacklo_epi8(s[j], s[j + 1]);     // bytes 0..7 of two rows
        a[j + 1] = _mm_unpackhi_epi8(s[j], s[j + 1]); // bytes 8..15
    }
    for (int h = 0; h < 8; h += 4) {
        b[h] = _mm_unpacklo_epi16(a[h], a[h + 2]); // bytes 0..3 of four rows
        b[h + 1] = _mm_unpackhi_epi16(a[h], a[h + 2]);
        b[h + 2] = _mm_unpacklo_epi16(a[h + 1], a[h + 3]);
        b[h + 3] = _mm_unpackhi_epi16(a[h + 1], a[h + 3]); // bytes 12..15
    }
    for (int g = 0; g < 4; ++g) {
        c[2 * g] = _mm_unpacklo_epi32(b[g], b[g + 4]);
        c[2 * g + 1] = _mm_unpackhi_epi32(b[g], b[g + 4]);
    }
}

// The sixteen columns x .. x + 15 of a band, at cols, from two bytes of
// its rows: lanes 0..7 of g[n] hold the byte of columns x + 8 .. x + 15 of
// rows 8n + 7 .. 8n (lane j row 8n + 7 - j), lanes 8..15 the byte of
// columns x .. x + 7, the leftmost column in the top bit. A movemask takes
// the top bit of every byte, one pin of each row, so laid out that way it
// gives the pins of a column in the order of its bytes (x86 stores the
// least significant byte first); doubling every byte brings the next
// column's bit to the top. Each column is one 4-byte store whose last byte,
// zero, the next column overwrites; the last of each eight takes three
// bytes, as the column after it may be stored already or lie past the line.
using packpair_fn = void (*)(__m128i, __m128i, __m128i, uint8_t *);

// Column i (0..7) of the eight at cols.
inline void storecolumn(uint8_t *cols, int i, uint32_t pins) {
    if (i < 7)
        std::memcpy(cols + 3 * i, &pins, 4);
    else
        std::memcpy(cols + 21, &pins, 3);
}

// With SSE2 a movemask takes sixteen bytes: pins 1 to 16 of a column, and
// pins 17 to 24 of two.
void packpair_sse2(__m128i g0, __m128i g1, __m128i g2, uint8_t *cols) {
    __m128i left = _mm_unpackhi_epi64(g0, g1), right = _mm_unpacklo_epi64(g0, g1);
    for (int i = 0; i < 8; ++i) {
        const uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(g2));
        storecolumn(cols, i, static_cast<uint32_t>(_mm_movemask_epi8(left)) | (low >> 8) << 16);
        storecolumn(cols + 24, i,
                    static_cast<uint32_t>(_mm_movemask_epi8(right)) | (low & 0xFF) << 16);
        left = _mm_add_epi8(left, left);
        right = _mm_add_epi8(right, right);
        g2 = _mm_add_epi8(g2, g2);
    }
}

#if DVIDOT_X86
// With AVX2 a movemask takes 32 bytes: all 24 pins of a column at once.
__attribute__((target("avx2"))) void packpair_avx2(__m128i g0, __m128i g1, __m128i g2,
                                                   uint8_t *cols) {
    const __m128i zero = _mm_setzero_si128();
    __m256i left = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpackhi_epi64(g0, g1)),
                                           _mm_unpackhi_epi64(g2, zero), 1);
    __m256i right = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(g0, g1)),
                                            _mm_unpacklo_epi64(g2, zero), 1);
    for (int i = 0; i < 8; ++i) {
        storecolumn(cols, i, static_cast<uint32_t>(_mm256_movemask_epi8(left)));
        storecolumn(cols + 24, i, static_cast<uint32_t>(_mm256_movemask_epi8(right)));
        left = _mm256_add_epi8(left, left);
        right = _mm256_add_epi8(right, right);
    }
}
#endif

// assemblewith with vector registers, four words at a time: the rows are
// loaded once, to find the words with ink and to pack them; the bytes are
// transposed so that lane j of group n is row 8n + 7 - j.
template <packpair_fn PACK> int assemblewords(const uint32_t *const rows[24], uint8_t *line) {
    int inked = 0; // the line is filled up to the last inked word so far
    for (int w = 0; w < ROWWORDS; w += 4) {
        const int nwords = std::min(4, ROWWORDS - w);
        __m128i r[24];
        __m128i any = _mm_setzero_si128();
        for (int i = 0; i < 24; ++i) {
            const auto *p = reinterpret_cast<const __m128i *>(rows[i] + w);
            r[i] = nwords == 4 ? _mm_loadu_si128(p) : _mm_loadl_epi64(p);
            any = _mm_or_si128(any, r[i]);
        }
        const unsigned blank = static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(any, _mm_setzero_si128()))));
        const unsigned ink = ~blank & ((1u << nwords) - 1);
        if (!ink)
            continue;
        __m128i c[3][8];
        for (int n = 0; n < 3; ++n) {
            __m128i s[8];
            for (int j = 0; j < 8; ++j)
                s[j] = r[8 * n + 7 - j];
            transpose8x16(s, c[n]);
        }
        // Word w + j is bytes 4j + 3 (its leftmost columns) down to 4j.
        for (int j = 0; j < nwords; ++j) {
            if (!(ink >> j & 1))
                continue;
            uint8_t *const cols = line + 96 * (w + j);
            std::memset(line + 96 * inked, 0, static_cast<size_t>(cols - (line + 96 * inked)));
            PACK(c[0][2 * j + 1], c[1][2 * j + 1], c[2][2 * j + 1], cols);
            PACK(c[0][2 * j], c[1][2 * j], c[2][2 * j], cols + 48);
            inked = w + j + 1;
        }
    }
    return inked;
}
#endif

#if DVIDOT_X86
// With AVX-512 (VBMI) and GFNI, two words of all 24 rows at a time: the
// eight rows of a group are one register of 64 bytes, permuted so that each
// 64-bit lane holds one byte of every row, an 8 x 8 bit matrix, which one
// affine instruction transposes; two byte permutations then lay out the
// three bytes of every column. About a fifth of the instructions of the
// AVX2 way.
struct gfnitables {
    uint8_t rowsbybyte[64]; // lane 8p + k takes byte p of row k
    uint8_t pick01[3][64];  // column bytes from groups 0 (0..63) and 1 (64..127)
    uint8_t pick2[3][64];   // and from group 2
    uint64_t fromgroup2[3]; // which bytes are group 2's
};

constexpr gfnitables makegfnitables() {
    gfnitables t{};
    for (int p = 0; p < 8; ++p)
        for (int k = 0; k < 8; ++k)
            t.rowsbybyte[8 * p + k] = static_cast<uint8_t>(8 * k + p);
    // Output byte o is byte g = o % 3 of column c = o / 3 of the two
    // words. Byte p of the two words (p = 0 the least significant of the
    // first) holds columns 32(p / 4) + 8(3 - p % 4) and the seven after
    // it, and after the transpose byte i of lane p is the column 7 - i
    // places further.
    for (int o = 0; o < 192; ++o) {
        const int c = o / 3, g = o % 3, x = c % 32;
        const int p = 4 * (c / 32) + 3 - x / 8, i = 7 - x % 8;
        const int q = o / 64, l = o % 64;
        if (g == 2) {
            t.pick2[q][l] = static_cast<uint8_t>(8 * p + i);
            t.fromgroup2[q] |= uint64_t{1} << l;
        } else {
            t.pick01[q][l] = static_cast<uint8_t>(64 * g + 8 * p + i);
        }
    }
    return t;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) int
assemble_gfni(const uint32_t *const rows[24], uint8_t *line) {
    static constexpr gfnitables t = makegfnitables();
    const __m512i bybyte = _mm512_loadu_si512(t.rowsbybyte);
    // Byte i of each lane is the bit i alone: the matrix times it is the
    // matrix's column i.
    const __m512i unit = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
    int inked = 0, filled = 0;
    for (int w = 0; w < ROWWORDS; w += 2) {
        __m512i g[3];
        for (int n = 0; n < 3; ++n) {
            long long r[8];
            for (int k = 0; k < 8; ++k)
                std::memcpy(&r[k], rows[8 * n + k] + w, 8);
            g[n] = _mm512_set_epi64(r[7], r[6], r[5], r[4], r[3], r[2], r[1], r[0]);
        }
        const __m512i any = _mm512_or_si512(_mm512_or_si512(g[0], g[1]), g[2]);
        const unsigned ink = _mm512_test_epi32_mask(any, any);
        if (!ink)
            continue;
        std::memset(line + 96 * filled, 0, static_cast<size_t>(96 * (w - filled)));
        for (__m512i &v : g)
            v = _mm512_gf2p8affine_epi64_epi8(unit, _mm512_maskz_permutexvar_epi8(~0ull, bybyte, v),
                                              0);
        for (int q = 0; q < 3; ++q) {
            const __m512i two =
                _mm512_permutex2var_epi8(g[0], _mm512_loadu_si512(t.pick01[q]), g[1]);
            const __m512i all = _mm512_mask_permutexvar_epi8(two, t.fromgroup2[q],
                                                             _mm512_loadu_si512(t.pick2[q]), g[2]);
            _mm512_storeu_si512(line + 96 * w + 64 * q, all);
        }
        filled = w + 2;
        inked = w + ((ink & 0xAAAA) ? 2 : 1);
    }
    return inked;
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

namespace {
using assemble_fn = int (*)(const uint32_t *const[24], uint8_t *);
int assemble_portable(const uint32_t *const rows[24], uint8_t *line) {
    return assemblewith(packword_portable, rows, line);
}
} // namespace

std::vector<bandassembler> bandassemblers() {
    std::vector<bandassembler> all = {{"portable", assemble_portable}};
#if defined(__SSE2__)
    all.push_back({"sse2", assemblewords<packpair_sse2>});
#endif
#if DVIDOT_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        all.push_back({"avx2", assemblewords<packpair_avx2>});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni"))
        all.push_back({"avx512-gfni", assemble_gfni});
#endif
    return all;
}

int assembleband(const uint32_t *const rows[24], uint8_t *line) {
    static const assemble_fn best = bandassemblers().back().assemble;
    return best(rows, line);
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
