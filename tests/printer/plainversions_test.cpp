// The page store and the printer take short cuts: only the bands handed out
// for painting are kept, written back and read again, a shared quarter stays
// resident, clearing the page writes nothing, bands are packed by bit
// transposition and only inked bands are assembled, and blank runs are
// looked for eight columns at a time. Each is checked here
// against a straightforward version that does all the work, on random pages
// and random walks over the page: the bytes printed, the rows seen and the
// window must be the same, and after every window change each band of a
// scratch file must equal the page, or the band must be known blank (and
// be blank).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <span>

#include "bitmap/bitmap.h"
#include "driver/settings.h"
#include "fonts/fonts.h"
#include "printer/printer.h"
#include "support/harness.h"

namespace {

using words = std::vector<uint32_t>;
constexpr size_t QWORDS = size_t{QUARTERROWS} * ROWWORDS;

// Every window change writes both resident quarters and reads both new
// ones; clearing writes zeros through two window changes.
struct plainstore {
    std::array<words, 4> files{words(QWORDS), words(QWORDS), words(QWORDS), words(QWORDS)};
    words resident = words(2 * QWORDS);
    int window = -1, first = 0, limit = 0;

    void swap(int r) {
        for (int k = 0; k < 2; ++k)
            std::copy_n(resident.begin() + k * QWORDS, QWORDS, files[window + k].begin());
        int e = r / 252;
        window = (e > 5 || (e > 1 && e % 2 == 0)) ? e / 2 - 1 : e / 2;
        first = QUARTERROWS * window;
        limit = first + RESIDENTROWS;
        for (int k = 0; k < 2; ++k)
            std::copy_n(files[window + k].begin(), QWORDS, resident.begin() + k * QWORDS);
    }
    uint32_t *row(int r) {
        if (r < first || r >= limit)
            swap(r);
        return &resident[static_cast<size_t>(r - first) * ROWWORDS];
    }
    void wipe() {
        first = 0;
        limit = RESIDENTROWS;
        std::fill(resident.begin(), resident.end(), 0);
        window = 2;
        swap(1512);
        window = 0;
        swap(0);
    }
};

// A scratch file as it is, at most a quarter long.
words scratchfile(int q) {
    auto bytes = support::readfile(scratchnames[q]);
    EXPECT_LE(bytes.size(), QWORDS * 4) << scratchnames[q];
    words w(std::min(bytes.size(), QWORDS * 4) / 4);
    if (!w.empty())
        std::memcpy(w.data(), bytes.data(), 4 * w.size());
    return w;
}

constexpr size_t BANDWORDS = size_t{BANDROWS} * ROWWORDS;

// Band b (0..20) of quarter q of the page as the plain store has it.
std::span<const uint32_t> plainband(const plainstore &s, int q, int b) {
    const bool resident = q == s.window || q == s.window + 1;
    const uint32_t *quarter = resident ? &s.resident[(q - s.window) * QWORDS] : s.files[q].data();
    return {quarter + b * BANDWORDS, BANDWORDS};
}

// The original line loop: the last inked column found and, with
// run-length encoding, every blank run measured, column by column.
void plainline(const uint8_t *line) {
    const auto blank = [&](int c) { return !(line[3 * c] | line[3 * c + 1] | line[3 * c + 2]); };
    const auto segment = [&](int from, int to) {
        const int n = to - from;
        const uint8_t head[5] = {27, '*', 39, static_cast<uint8_t>(n % 256),
                                 static_cast<uint8_t>(n / 256)};
        outfp.put(head, 5);
        outfp.put(line + 3 * from, static_cast<size_t>(3 * n));
    };
    int n = PAGEWIDTH;
    while (n > 0 && blank(n - 1))
        --n;
    if (n > 0 && !settings.runlength) {
        segment(0, n);
    } else if (n > 0) {
        int s = 0, c = 0;
        while (c < n) {
            if (!blank(c)) {
                ++c;
                continue;
            }
            int len = 0;
            while (blank(c + len))
                ++len;
            if (len >= 18) {
                if (c > s)
                    segment(s, c);
                for (int i = 0; i < len / 18; ++i)
                    outfp.put(static_cast<uint8_t>(' '));
                s = c + 18 * (len / 18);
                c = s;
            } else {
                c += len;
            }
        }
        segment(s, n);
    }
    outfp.put("\r\n", 2);
}

// The original printing loop: the lowest inked row searched from row 0,
// every column packed bit by bit.
void plainprint(plainstore &s) {
    int lowest = PAGEHEIGHT - 1;
    for (int r = 0; r < PAGEHEIGHT - 1 && lowest == PAGEHEIGHT - 1; ++r)
        for (int w = 0; w < ROWWORDS; ++w)
            if (s.row(r)[w]) {
                lowest = r;
                break;
            }
    const uint8_t start[3] = {27, '3', 24};
    outfp.put(start, 3);
    for (int band = PAGEHEIGHT / 24 - 1; band >= lowest / 24; --band) {
        uint8_t line[LINEBYTES];
        for (int c = 0; c < PAGEWIDTH; ++c)
            for (int g = 0; g < 3; ++g) {
                const uint32_t *rows[8];
                for (int i = 0; i < 8; ++i)
                    rows[i] = s.row(24 * band + 23 - 8 * g - i) + c / 32;
                line[3 * c + g] = packbyte(rows, 0x80000000u >> (c % 32));
            }
        plainline(line);
    }
    const uint8_t end[3] = {27, '2', 12};
    outfp.put(end, 3);
    outfp.flush();
}

// The bytes that print writes to the printer output.
template <class F> std::vector<uint8_t> printed(F print) {
    harness::printcapture out;
    print();
    return out.take();
}

// Ink of every density: sparse dots, dense blocks and whole words.
uint32_t randomword(std::mt19937 &rng) {
    switch (rng() % 4) {
    case 0:
        return 0x80000000u >> (rng() % 32);
    case 1:
        return 0xFFFFFFFFu;
    default:
        return static_cast<uint32_t>(rng());
    }
}

TEST(PlainVersions, BandAssemblyPacksEveryColumnLikePackbyte) {
    std::mt19937 rng(24);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<words> band(24, words(ROWWORDS, 0));
        const int density = static_cast<int>(rng() % 6);
        if (density == 5) { // ink in a few words only, as a page number has
            for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
                const size_t w = rng() % ROWWORDS;
                for (auto &row : band)
                    if (rng() % 2)
                        row[w] = randomword(rng);
            }
        } else {
            for (auto &row : band)
                for (auto &w : row)
                    if (static_cast<int>(rng() % 8) < density)
                        w = randomword(rng);
        }
        const uint32_t *rows[24];
        for (int i = 0; i < 24; ++i)
            rows[i] = band[i].data();
        uint8_t want[LINEBYTES], got[LINEBYTES] = {};
        int wantwords = 0;
        for (int c = 0; c < PAGEWIDTH; ++c)
            for (int g = 0; g < 3; ++g) {
                const uint32_t *eight[8];
                for (int i = 0; i < 8; ++i)
                    eight[i] = rows[8 * g + i] + c / 32;
                want[3 * c + g] = packbyte(eight, 0x80000000u >> (c % 32));
                if (want[3 * c + g])
                    wantwords = c / 32 + 1;
            }
        // The line is valid up to the last inked word, whatever it held.
        for (const bandassembler &a : bandassemblers()) {
            std::memset(got, 0xA5, LINEBYTES);
            EXPECT_EQ(a.assemble(rows, got), wantwords) << a.name << " trial " << trial;
            ASSERT_EQ(std::memcmp(want, got, static_cast<size_t>(96 * wantwords)), 0)
                << a.name << " trial " << trial;
        }
    }
}

// Characters one word wide, several words wide and a whole number of words
// wide, at every shift within a word, inside the page and across its edges:
// dispchar sets the pixels a loop over the raster's pixels sets.
TEST(PlainVersions, DispcharPaintsLikeAPixelLoop) {
    support::workdir dir;
    setdefaults();
    getbmap();
    std::mt19937 rng(1472);
    font_entry f;
    std::vector<words> rasters(256);
    for (int c = 0; c < 256; ++c) {
        char_entry &ce = f.chars[c];
        const int widths[] = {1 + static_cast<int>(rng() % 32), 32, 64,
                              1 + static_cast<int>(rng() % 120)};
        ce.wp = static_cast<int16_t>(widths[rng() % 4]);
        ce.hp = static_cast<int16_t>(1 + rng() % 60);
        ce.xoffp = static_cast<int16_t>(static_cast<int>(rng() % 40) - 10);
        ce.yoffp = static_cast<int16_t>(static_cast<int>(rng() % 70) - 5);
        const int n = (ce.wp + 31) / 32;
        rasters[c].assign(static_cast<size_t>(n * ce.hp), 0);
        for (int r = 0; r < ce.hp; ++r)
            for (int x = 0; x < ce.wp; ++x)
                if (rng() % 3 == 0)
                    rasters[c][r * n + x / 32] |= 0x80000000u >> (x % 32);
        ce.raster = rasters[c].data();
    }
    fontst.curfont = &f;
    for (int page = 0; page < 4; ++page) {
        wipebmap();
        words plain(size_t{PAGEHEIGHT} * ROWWORDS, 0);
        for (int k = 0; k < 500; ++k) {
            const int c = static_cast<int>(rng() % 256);
            const char_entry &ce = f.chars[c];
            xcp = static_cast<int16_t>(static_cast<int>(rng() % 1640) - 100);
            ycp = static_cast<int16_t>(static_cast<int>(rng() % 2200) - 90);
            dispchar(c);
            const int n = (ce.wp + 31) / 32;
            for (int r = 0; r < ce.hp; ++r)
                for (int x = 0; x < ce.wp; ++x) {
                    const int col = xcp - ce.xoffp + x, row = ycp + ce.yoffp - r;
                    if (rasters[c][r * n + x / 32] & (0x80000000u >> (x % 32)) && col >= 0 &&
                        col < PAGEWIDTH && row >= 0 && row < PAGEHEIGHT)
                        plain[row * ROWWORDS + col / 32] |= 0x80000000u >> (col % 32);
                }
        }
        for (int r = 0; r < PAGEHEIGHT; ++r)
            ASSERT_EQ(
                std::memcmp(rowpeek(static_cast<int16_t>(r)), &plain[r * ROWWORDS], 4 * ROWWORDS),
                0)
                << "page " << page << " row " << r;
    }
    for (char_entry &ce : f.chars)
        ce.raster = nullptr;
    fontst.curfont = nullptr;
    closepagestore();
}

// Lines of blank runs of every length, at every place, with and without
// run-length encoding: the bytes prtline writes are the plain loop's.
TEST(PlainVersions, LinesPrintLikeTheColumnLoop) {
    support::workdir dir;
    setdefaults();
    std::mt19937 rng(18);
    for (int trial = 0; trial < 3000; ++trial) {
        uint8_t line[LINEBYTES] = {};
        // Inked stretches and blank runs, the runs mostly near 18 columns.
        for (int c = static_cast<int>(rng() % 40); c < PAGEWIDTH;) {
            const int ink = 1 + static_cast<int>(rng() % 12);
            for (int k = 0; k < ink && c < PAGEWIDTH; ++k, ++c)
                line[3 * c + rng() % 3] = static_cast<uint8_t>(1 + rng() % 255);
            c += rng() % 4 ? 10 + static_cast<int>(rng() % 20) : static_cast<int>(rng() % 200);
            if (rng() % 16 == 0)
                break; // the rest of the line blank
        }
        for (bool rle : {false, true}) {
            settings.runlength = rle;
            ASSERT_TRUE(printed([&] { prtline(line); }) == printed([&] { plainline(line); }))
                << "trial " << trial << " rle " << rle;
        }
    }
    settings.runlength = false;
}

// Random walks up and down the page, jumps, reads and paints, pages cleared
// now and then, and pages printed in the middle and at the end: the rows
// and the window match the plain store, every band of the four scratch
// files after every window change holds the page or is known blank, and
// the printed bytes match the plain printing loop (which may end in another
// window: printing visits the quarters in its own order).
TEST(PlainVersions, PageStoreAndPrintingMatchThePlainVersions) {
    support::workdir dir;
    setdefaults();
    // A stale, oversized scratch file from an earlier run is cleared too.
    support::writefile(scratchnames[2], std::vector<uint8_t>(200000, 0xA5));
    getbmap();
    plainstore plain;
    std::mt19937 rng(1124);
    const long swapsbefore = swapcount();
    long swaps = swapsbefore;
    // A band not inked is blank; an inked band of a quarter outside the
    // window is in its file.
    auto checkfiles = [&](const char *when, int step) {
        for (int q = 0; q < 4; ++q) {
            const words file = scratchfile(q);
            const bool resident = q == currentwindow() || q == currentwindow() + 1;
            for (int b = 0; b < QUARTERROWS / BANDROWS; ++b) {
                const auto want = plainband(plain, q, b);
                SCOPED_TRACE(testing::Message()
                             << when << " step " << step << " quarter " << q << " band " << b);
                if (!bandinked(q * QUARTERROWS / BANDROWS + b)) {
                    ASSERT_TRUE(
                        std::all_of(want.begin(), want.end(), [](uint32_t w) { return !w; }));
                } else if (!resident) {
                    ASSERT_GE(file.size(), (b + 1) * BANDWORDS);
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), file.begin() + b * BANDWORDS));
                }
            }
        }
    };
    // The bytes printed now, with and without run-length encoding; printing
    // leaves the page as it was, in a window of its choosing, which the
    // plain store then takes too.
    auto printboth = [&](int page, int step) {
        for (bool rle : {false, true}) {
            settings.runlength = rle;
            const auto want = printed([&] { plainprint(plain); });
            ASSERT_TRUE(printed([] { prtbmap(); }) == want)
                << "page " << page << " step " << step << " rle " << rle;
        }
        settings.runlength = false;
        if (plain.window != currentwindow())
            plain.swap(QUARTERROWS * (currentwindow() + 1));
        swaps = swapcount();
        checkfiles("printing", step);
    };
    for (int page = 0; page < 12; ++page) {
        wipebmap();
        plain.wipe();
        checkfiles("wipe", 0);
        ASSERT_EQ(currentwindow(), plain.window);
        int r = static_cast<int>(rng() % PAGEHEIGHT);
        const int steps = static_cast<int>(rng() % 3000);
        for (int step = 0; step < steps; ++step) {
            switch (rng() % 8) {
            case 0: // a jump anywhere
                r = static_cast<int>(rng() % PAGEHEIGHT);
                break;
            case 1: // a walk of a few rows
                r = std::clamp(r + static_cast<int>(rng() % 61) - 30, 0, PAGEHEIGHT - 1);
                break;
            default:
                r = std::clamp(r + (page % 2 ? 1 : -1) * static_cast<int>(rng() % 5), 0,
                               PAGEHEIGHT - 1);
            }
            const int16_t r16 = static_cast<int16_t>(r);
            if (rng() % 50 == 0 && page % 4 != 3) {
                // A rule, painted a quarter at a time; the plain version
                // asks for its rows one by one from the bottom.
                const int x = static_cast<int>(rng() % 1600) - 64;
                const int w = 1 + static_cast<int>(rng() % 200);
                const int h = 1 + static_cast<int>(rng() % 1200);
                const int y = r - h / 2;
                paintrect(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                          static_cast<int16_t>(h));
                for (int row = std::max(y, 0); row < std::min(y + h, PAGEHEIGHT); ++row)
                    for (int col = std::max(x, 0); col < std::min(x + w, PAGEWIDTH); ++col)
                        plain.row(row)[col / 32] |= 0x80000000u >> (col % 32);
            } else if (rng() % 400 == 0) {
                printboth(page, step); // in the middle of the page
            } else if (rng() % 3 == 0) {
                const uint32_t *got = rowpeek(r16);
                ASSERT_EQ(std::memcmp(got, plain.row(r), 4 * ROWWORDS), 0) << "step " << step;
            } else if (page % 4 != 3) { // every fourth page stays blank
                const int w = static_cast<int>(rng() % ROWWORDS);
                const uint32_t bits = randomword(rng);
                rowaddr(r16)[w] |= bits;
                plain.row(r)[w] |= bits;
            }
            ASSERT_EQ(currentwindow(), plain.window) << "step " << step;
            if (swapcount() != swaps) {
                swaps = swapcount();
                checkfiles("window change", step);
            }
        }
        printboth(page, steps);
    }
    settings.runlength = false;
    EXPECT_GT(swapcount() - swapsbefore, 50);
    closepagestore();
}

// The transfers saved are the point of the store: clearing the page writes
// nothing, a quarter without ink is never written or read, a transfer moves
// the quarter's inked bands from the lowest to the highest, and a quarter
// painted once is written once.
TEST(PlainVersions, OnlyInkedBandsCostTransfers) {
    support::workdir dir;
    setdefaults();
    getbmap();
    wipebmap();
    harness::printcapture out;
    auto since = [](const pagestore_stats &a) {
        const pagestore_stats b = pagestats();
        return std::array<long, 3>{b.writes - a.writes, b.reads - a.reads, b.bytes - a.bytes};
    };
    constexpr long BAND = 4 * BANDROWS * ROWWORDS; // 4416 bytes
    pagestore_stats mark = pagestats();
    paintrect(100, 1800, 50, 20); // rows 1800..1819: band 12 of quarter 3, window 2
    EXPECT_EQ(since(mark), (std::array<long, 3>{0, 0, 0}));
    mark = pagestats();
    rowpeek(100); // window 0: quarter 3 is written, 0 and 1 are known blank
    EXPECT_EQ(since(mark), (std::array<long, 3>{1, 0, BAND}));
    mark = pagestats();
    prtbmap(); // window 2 again, straight away: quarter 3 is read back
    EXPECT_EQ(since(mark), (std::array<long, 3>{0, 1, BAND}));
    EXPECT_EQ(currentwindow(), 2);
    mark = pagestats();
    wipebmap();
    paintrect(0, 1560, 10, 1); // band 2 of quarter 3
    paintrect(0, 1660, 10, 1); // band 6 of quarter 3
    paintrect(0, 1100, 10, 1); // quarter 2: window 2 stays
    rowaddr(10);               // window 0: quarter 3 leaves, 2 and 6 and the bands between
    EXPECT_EQ(since(mark), (std::array<long, 3>{2, 0, 5 * BAND + BAND}));
    mark = pagestats();
    // Window 2 and back: quarter 0, painted, is written; 2 and 3, not painted
    // since they were written, are read and left again without a write.
    rowpeek(1600);
    rowpeek(10);
    EXPECT_EQ(since(mark), (std::array<long, 3>{1, 3, BAND + BAND + 5 * BAND + BAND}));
    closepagestore();
}

} // namespace
