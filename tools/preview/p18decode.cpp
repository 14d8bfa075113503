/*
 * Rebuilds page bitmaps from a printer byte stream and rejects whatever departs from the strict
 * form it expects. A state machine takes one byte at a time, so a stream may be cut into pieces
 * anywhere; bit-image data goes straight into the current page's bitmap, and the form feed hands
 * that page with its statistics to the sink. A format error carries the byte offset it refers to
 * and is kept, so later calls throw it again. Feeding must be closed by finish(), which is what
 * detects a stream that stops in the middle of a page.
 */
#include "preview/p18decode.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>

namespace p18 {

namespace {

constexpr std::uint8_t esc = 27;
constexpr std::uint8_t spacebyte = 32;
constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t formfeedbyte = 12;
constexpr std::uint8_t bitimage24 = 39; // ESC "*" 39: 24 pins, 180 dots per inch

std::string hexbyte(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(b));
    return buf;
}

std::string unexpected(std::uint8_t b, const char *expected) {
    return "unexpected byte " + hexbyte(b) + " (expected " + expected + ")";
}

// Without this check an x past the right edge would land in the next row's bytes instead of
// failing.
void checkdot(int x, int y) {
    if (x < 0 || x >= pagewidth || y < 0 || y >= pageheight)
        throw std::out_of_range("dot (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") lies off the page");
}

} // namespace

decodeerror::decodeerror(std::size_t offset, const std::string &detail)
    : std::runtime_error("offset " + std::to_string(offset) + ": " + detail), at(offset),
      text(detail) {}

// ---------------------------------------------------------------------------
// pagebitmap

pagebitmap::pagebitmap() : bits(static_cast<std::size_t>(bytesperrow) * pageheight, 0) {}

bool pagebitmap::get(int x, int y) const {
    checkdot(x, y);
    // Eight dots share a byte, leftmost in the top bit: x = 10 is byte 1 of the row, mask 0x80 >>
    // 2 = 0x20.
    return (bits[static_cast<std::size_t>(y) * bytesperrow + x / 8] & (0x80u >> (x % 8))) != 0;
}

void pagebitmap::set(int x, int y, bool black) {
    checkdot(x, y);
    std::uint8_t &byte = bits[static_cast<std::size_t>(y) * bytesperrow + x / 8];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
    byte = black ? (byte | mask) : (byte & ~mask);
}

void pagebitmap::clear() { std::fill(bits.begin(), bits.end(), 0); }

// The span looks into the bitmap's own storage, so it must not outlive the bitmap. Column 0 is
// passed just to have y checked.
std::span<const std::uint8_t> pagebitmap::row(int y) const {
    checkdot(0, y);
    return {bits.data() + static_cast<std::size_t>(y) * bytesperrow, bytesperrow};
}

std::size_t pagebitmap::inkcount() const {
    std::size_t n = 0;
    for (std::uint8_t b : bits)
        n += static_cast<std::size_t>(std::popcount(b));
    return n;
}

// Looks at whole bytes first and at bits only in the outermost inked bytes of a row. With 0x20 in
// byte 1 as the row's only ink, left is 8 + 2 leading zeros = 10 and right is 8 + 7 - 5 trailing
// zeros = 10. A page without ink returns the default box.
inkbox pagebitmap::inkbounds() const {
    inkbox box;
    for (int y = 0; y < pageheight; ++y) {
        std::span<const std::uint8_t> r = row(y);
        int first = 0;
        while (first < bytesperrow && r[first] == 0)
            ++first;
        if (first == bytesperrow)
            continue;
        int last = bytesperrow - 1;
        // Needs no bound: the scan from the left has already found a nonzero byte, where this one
        // stops at the latest.
        while (r[last] == 0)
            --last;
        const int left = first * 8 + std::countl_zero(r[first]);
        const int right = last * 8 + 7 - std::countr_zero(r[last]);
        if (box.empty()) {
            box = {left, y, right, y};
        } else {
            box.left = std::min(box.left, left);
            box.right = std::max(box.right, right);
            box.bottom = y;
        }
    }
    return box;
}

// ---------------------------------------------------------------------------
// decoder

struct decoder::state {
    // What the next byte may be.
    enum class want {
        pageesc,     // ESC of the ESC "3" 24 that starts a page
        pagethree,   // "3"
        pagespacing, // 24
        lineitem,    // ESC, space or CR
        esccommand,  // "*" (bit image) or "2" (end of page)
        gfxmode,     // 39
        gfxlow,      // nL
        gfxhigh,     // nH
        gfxdata,     // 3 bytes per column
        linefeed,    // LF after CR
        formfeed,    // form feed after ESC "2"
    };
    enum class lastitem { none, space, segment }; // last thing put on the current line

    state(pagesink s, int m) : sink(std::move(s)), pagelimit(m) {}

    pagesink sink;
    int pagelimit;
    // Waiting for a page's ESC is both the starting state and the one state in which the stream
    // may end.
    want expect = want::pageesc;
    std::size_t offset = 0; // of the byte being read
    int pagesdone = 0;
    // Set while feed() runs and cleared when it returns normally, so an exception from the sink
    // leaves it set.
    bool spent = false;
    bool finished = false;
    // The first format error, kept so that feed() and finish() can throw it again.
    std::optional<decodeerror> error;

    // One object serves all pages in turn: startpage() resets it and the sink receives it at the
    // form feed.
    decodedpage page;
    int lines = 0; // lines fed on this page; the head prints at row 24 * lines
    int head = 0;  // head position in dot columns
    lastitem last = lastitem::none;
    // Whether the line being read has ink; the line feed moves this to prevlineinked, which the
    // ESC "2" check reads.
    bool lineinked = false;
    bool prevlineinked = false;
    // Errors about a whole command are reported here, at its ESC, rather than at the later byte
    // that revealed them.
    std::size_t escoffset = 0; // of the ESC being read
    int low = 0;               // nL of the bit image being read
    int columnsleft = 0;
    int byteincolumn = 0;
    // OR of the current column's bytes; zero after the third means a blank column.
    std::uint8_t columnink = 0;
    std::size_t columnoffset = 0;

    [[noreturn]] void fail(std::size_t at, const std::string &detail) {
        error.emplace(at, detail);
        throw *error;
    }

    void usable() const {
        // Tested before `spent`, because a format error leaves both set and the caller should get
        // the decodeerror back, not the logic_error.
        if (error)
            throw *error;
        if (spent)
            throw std::logic_error("p18::decoder used after its page sink failed");
        if (finished)
            throw std::logic_error("p18::decoder used after finish()");
    }

    // The head prints 24 rows per line, and 84 lines fill the sheet exactly.
    void needroomforline(std::size_t at) {
        // `lines` counts lines already fed. After 84 of them the next would start at row 84 * 24 =
        // 2016, one past the last row.
        if (lines >= bandcount)
            fail(at,
                 "line " + std::to_string(lines + 1) + " would print below the bottom of the page");
    }

    // Runs on the page's opening ESC, so `offset` is the position of the page's first byte.
    void startpage() {
        page.number = pagesdone + 1;
        page.bitmap.clear();
        page.stats = pagestats{};
        page.stats.offset = offset;
        lines = 0;
        head = 0;
        last = lastitem::none;
        lineinked = prevlineinked = false;
    }

    void step(std::uint8_t b) {
        switch (expect) {
        case want::pageesc:
            if (b != esc)
                fail(offset, unexpected(b, "ESC \"3\" starting a page"));
            // Checked when a further page opens, so a stream of exactly `pagelimit` pages passes.
            if (pagesdone == pagelimit)
                fail(offset, "more than " + std::to_string(pagelimit) + " pages");
            startpage();
            expect = want::pagethree;
            break;
        case want::pagethree:
            if (b != '3')
                fail(offset, unexpected(b, "\"3\" after the ESC starting a page"));
            expect = want::pagespacing;
            break;
        case want::pagespacing:
            if (b != linespacing)
                fail(offset, "line spacing " + std::to_string(b) + "/180 inch (expected " +
                                 std::to_string(linespacing) + "/180)");
            expect = want::lineitem;
            break;
        case want::lineitem:
            lineitemnext(b);
            break;
        case want::esccommand:
            esccommandnext(b);
            break;
        case want::gfxmode:
            if (b != bitimage24)
                fail(offset, "bit-image mode " + std::to_string(b) + " (expected " +
                                 std::to_string(bitimage24) + ")");
            expect = want::gfxlow;
            break;
        case want::gfxlow:
            low = b;
            expect = want::gfxhigh;
            break;
        case want::gfxhigh: {
            // Low byte first: nL = 192 and nH = 5 give 192 + 1280 = 1472 columns.
            const int n = low + 256 * b;
            if (n == 0)
                fail(escoffset, "bit image of 0 columns");
            // Checking the whole width up front keeps each later set() in columnbyte() within the
            // row. Ending exactly at the edge is allowed: head 1458 plus 14 columns fills up to
            // column 1471.
            if (head + n > pagewidth)
                fail(escoffset, "bit image of " + std::to_string(n) + " columns at column " +
                                    std::to_string(head) + " runs past column " +
                                    std::to_string(pagewidth - 1));
            columnsleft = n;
            byteincolumn = 0;
            expect = want::gfxdata;
            break;
        }
        case want::gfxdata:
            columnbyte(b);
            break;
        case want::linefeed:
            if (b != lf)
                fail(offset, unexpected(b, "LF after CR"));
            ++lines;
            page.stats.bands = lines;
            // Must be saved before the flag is reset; otherwise esccommandnext() could not tell
            // whether the last finished line was blank.
            prevlineinked = lineinked;
            lineinked = false;
            last = lastitem::none;
            expect = want::lineitem;
            break;
        case want::formfeed:
            if (b != formfeedbyte)
                fail(offset, unexpected(b, "form feed after ESC \"2\""));
            // `offset` still points at the form feed, so 1 is added to count it: a page at bytes
            // 0..7 has 7 + 1 - 0 = 8 bytes.
            page.stats.bytes = offset + 1 - page.stats.offset;
            page.stats.ink = page.bitmap.inkbounds();
            ++pagesdone;
            expect = want::pageesc;
            sink(page);
            break;
        }
    }

    void lineitemnext(std::uint8_t b) {
        if (b == esc) {
            escoffset = offset;
            // Room for a line is not checked yet: after 84 lines ESC "2" is still valid, and just
            // the next byte tells it from a bit image.
            expect = want::esccommand;
        } else if (b == spacebyte) {
            needroomforline(offset);
            // The driver only sends spaces that some ink on the line follows.
            if (head + spacecolumns >= pagewidth)
                fail(offset, "space moves the head past column " + std::to_string(pagewidth - 1));
            // 81 spaces bring the head to 81 * 18 = 1458; an 82nd would give 1476 and is refused
            // above.
            head += spacecolumns;
            last = lastitem::space;
            ++page.stats.spaces;
        } else if (b == cr) {
            needroomforline(offset);
            if (last == lastitem::space)
                fail(offset, "line ends in spaces");
            head = 0;
            expect = want::linefeed;
        } else {
            fail(offset, unexpected(b, "ESC, space or CR in a line"));
        }
    }

    void esccommandnext(std::uint8_t b) {
        if (b == '*') {
            needroomforline(escoffset);
            // Spaces replace only gaps of 18 columns or more, so two bit
            // images always have at least one space between them.
            if (last == lastitem::segment)
                fail(escoffset, "bit image follows a bit image with no space between them");
            expect = want::gfxmode;
        } else if (b == '2') {
            // `last` is none at the start of a page and after each line feed, so anything else
            // means an unfinished line.
            if (last != lastitem::none)
                fail(escoffset, "ESC \"2\" inside a line");
            if (lines == 0)
                fail(escoffset, "page ends before its first line");
            // Printing stops at the lowest inked band; only a blank page
            // prints a blank line (band 83) and nothing else.
            if (lines > 1 && !prevlineinked)
                fail(escoffset, "blank line at the bottom of the page");
            expect = want::formfeed;
        } else {
            fail(offset, unexpected(b, "\"*\" or \"2\" after ESC"));
        }
    }

    // Byte k of a column holds rows 8k .. 8k + 7 of the line, the most
    // significant bit the highest pin.
    void columnbyte(std::uint8_t b) {
        // A column arrives as three bytes, possibly in separate feed() calls, so its progress is
        // held in members.
        if (byteincolumn == 0) {
            columnoffset = offset;
            columnink = 0;
        }
        columnink |= b;
        // On the second line (lines = 1), the middle byte of a column starts at row 24 + 8 = 32.
        const int top = lines * linespacing + 8 * byteincolumn;
        for (int i = 0; i < 8; ++i)
            if (b & (0x80u >> i))
                page.bitmap.set(head, top + i);
        if (++byteincolumn < 3)
            return;
        byteincolumn = 0;
        if (columnink != 0)
            lineinked = true;
        // Moves on before the blank-column check below, which is why its message names head - 1.
        ++head;
        if (--columnsleft > 0)
            return;
        // Trailing blank columns are never sent.
        if (columnink == 0)
            fail(columnoffset,
                 "bit image ends in a blank column (column " + std::to_string(head - 1) + ")");
        ++page.stats.segments;
        last = lastitem::segment;
        expect = want::lineitem;
    }

    // Called by finish() with `offset` one past the last byte, so a truncation is reported at the
    // stream's length.
    void end() {
        switch (expect) {
        case want::pageesc:
            return;
        // The column in progress still counts in columnsleft. Two columns announced and 4 data
        // bytes read leave 3 * 1 - 1 = 2 missing.
        case want::gfxdata:
            fail(offset, "stream ends inside a bit image (" +
                             std::to_string(3 * columnsleft - byteincolumn) +
                             " data bytes missing)");
        case want::gfxmode:
        case want::gfxlow:
        case want::gfxhigh:
            fail(offset, "stream ends inside a bit-image header");
        default:
            fail(offset,
                 "stream ends inside page " + std::to_string(pagesdone + 1) + " (no form feed)");
        }
    }
};

decoder::decoder(pagesink sink, int pagelimit)
    : st(std::make_unique<state>(std::move(sink), pagelimit)) {}

// Defined here because destroying the state needs its full type.
decoder::~decoder() = default;

void decoder::feed(std::span<const std::uint8_t> bytes) {
    st->usable();
    st->spent = true; // stays set when the sink throws
    for (std::uint8_t b : bytes) {
        st->step(b);
        // Advanced after the step, so when a byte is refused offset() still names that byte.
        ++st->offset;
    }
    st->spent = false;
}

// `finished` is set only if end() accepts the stream; from then on feed() and a second finish()
// throw logic_error.
void decoder::finish() {
    st->usable();
    st->end();
    st->finished = true;
}

std::size_t decoder::offset() const noexcept { return st->offset; }

int decoder::pages() const noexcept { return st->pagesdone; }

// All or nothing: an error anywhere in the stream throws, and pages already decoded are dropped
// with the local vector.
std::vector<decodedpage> decode(std::span<const std::uint8_t> stream) {
    std::vector<decodedpage> pages;
    decoder decoder([&pages](const decodedpage &page) { pages.push_back(page); });
    decoder.feed(stream);
    decoder.finish();
    return pages;
}

std::vector<decodedpage> decode(std::string_view stream) {
    return decode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size()));
}

} // namespace p18
