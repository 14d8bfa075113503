#include "preview/p18decode.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>

namespace p18 {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kSpace = 32;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kBitImage24 = 39; // ESC "*" 39: 24 pins, 180 dots per inch

std::string hexByte(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(b));
    return buf;
}

std::string unexpected(std::uint8_t b, const char *expected) {
    return "unexpected byte " + hexByte(b) + " (expected " + expected + ")";
}

void checkDot(int x, int y) {
    if (x < 0 || x >= kPageWidth || y < 0 || y >= kPageHeight)
        throw std::out_of_range("dot (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") lies off the page");
}

} // namespace

DecodeError::DecodeError(std::size_t offset, const std::string &detail)
    : std::runtime_error("offset " + std::to_string(offset) + ": " + detail), offset_(offset),
      detail_(detail) {}

// ---------------------------------------------------------------------------
// PageBitmap

PageBitmap::PageBitmap() : bits_(static_cast<std::size_t>(kBytesPerRow) * kPageHeight, 0) {}

bool PageBitmap::get(int x, int y) const {
    checkDot(x, y);
    return (bits_[static_cast<std::size_t>(y) * kBytesPerRow + x / 8] & (0x80u >> (x % 8))) != 0;
}

void PageBitmap::set(int x, int y, bool black) {
    checkDot(x, y);
    std::uint8_t &byte = bits_[static_cast<std::size_t>(y) * kBytesPerRow + x / 8];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
    byte = black ? (byte | mask) : (byte & ~mask);
}

void PageBitmap::clear() { std::fill(bits_.begin(), bits_.end(), 0); }

std::span<const std::uint8_t> PageBitmap::row(int y) const {
    checkDot(0, y);
    return {bits_.data() + static_cast<std::size_t>(y) * kBytesPerRow, kBytesPerRow};
}

std::size_t PageBitmap::inkCount() const {
    std::size_t n = 0;
    for (std::uint8_t b : bits_)
        n += static_cast<std::size_t>(std::popcount(b));
    return n;
}

InkBox PageBitmap::inkBox() const {
    InkBox box;
    for (int y = 0; y < kPageHeight; ++y) {
        std::span<const std::uint8_t> r = row(y);
        int first = 0;
        while (first < kBytesPerRow && r[first] == 0)
            ++first;
        if (first == kBytesPerRow)
            continue;
        int last = kBytesPerRow - 1;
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
// Decoder

struct Decoder::State {
    // What the next byte may be.
    enum class Expect {
        PageEsc,     // ESC of the ESC "3" 24 that starts a page
        PageThree,   // "3"
        PageSpacing, // 24
        LineItem,    // ESC, space or CR
        EscCommand,  // "*" (bit image) or "2" (end of page)
        GfxMode,     // 39
        GfxLow,      // nL
        GfxHigh,     // nH
        GfxData,     // 3 bytes per column
        LineFeed,    // LF after CR
        FormFeed,    // form feed after ESC "2"
    };
    enum class Item { None, Space, Segment }; // last thing put on the current line

    State(PageSink s, int m) : sink(std::move(s)), maxPages(m) {}

    PageSink sink;
    int maxPages;
    Expect expect = Expect::PageEsc;
    std::size_t offset = 0; // of the byte being read
    int pagesDone = 0;
    bool spent = false;
    bool finished = false;
    std::optional<DecodeError> error;

    Page page;
    int lines = 0; // lines fed on this page; the head prints at row 24 * lines
    int head = 0;  // head position in dot columns
    Item last = Item::None;
    bool lineInked = false;
    bool prevLineInked = false;
    std::size_t escOffset = 0; // of the ESC being read
    int low = 0;               // nL of the bit image being read
    int columnsLeft = 0;
    int byteInColumn = 0;
    std::uint8_t columnInk = 0;
    std::size_t columnOffset = 0;

    [[noreturn]] void fail(std::size_t at, const std::string &detail) {
        error.emplace(at, detail);
        throw *error;
    }

    void usable() const {
        if (error)
            throw *error;
        if (spent)
            throw std::logic_error("p18::Decoder used after its page sink failed");
        if (finished)
            throw std::logic_error("p18::Decoder used after finish()");
    }

    // The head prints 24 rows per line, and 84 lines fill the sheet exactly.
    void needRoomForLine(std::size_t at) {
        if (lines >= kBandCount)
            fail(at,
                 "line " + std::to_string(lines + 1) + " would print below the bottom of the page");
    }

    void startPage() {
        page.number = pagesDone + 1;
        page.bitmap.clear();
        page.stats = PageStats{};
        page.stats.offset = offset;
        lines = 0;
        head = 0;
        last = Item::None;
        lineInked = prevLineInked = false;
    }

    void step(std::uint8_t b) {
        switch (expect) {
        case Expect::PageEsc:
            if (b != kEsc)
                fail(offset, unexpected(b, "ESC \"3\" starting a page"));
            if (pagesDone == maxPages)
                fail(offset, "more than " + std::to_string(maxPages) + " pages");
            startPage();
            expect = Expect::PageThree;
            break;
        case Expect::PageThree:
            if (b != '3')
                fail(offset, unexpected(b, "\"3\" after the ESC starting a page"));
            expect = Expect::PageSpacing;
            break;
        case Expect::PageSpacing:
            if (b != kLineSpacing)
                fail(offset, "line spacing " + std::to_string(b) + "/180 inch (expected " +
                                 std::to_string(kLineSpacing) + "/180)");
            expect = Expect::LineItem;
            break;
        case Expect::LineItem:
            lineItem(b);
            break;
        case Expect::EscCommand:
            escCommand(b);
            break;
        case Expect::GfxMode:
            if (b != kBitImage24)
                fail(offset, "bit-image mode " + std::to_string(b) + " (expected " +
                                 std::to_string(kBitImage24) + ")");
            expect = Expect::GfxLow;
            break;
        case Expect::GfxLow:
            low = b;
            expect = Expect::GfxHigh;
            break;
        case Expect::GfxHigh: {
            const int n = low + 256 * b;
            if (n == 0)
                fail(escOffset, "bit image of 0 columns");
            if (head + n > kPageWidth)
                fail(escOffset, "bit image of " + std::to_string(n) + " columns at column " +
                                    std::to_string(head) + " runs past column " +
                                    std::to_string(kPageWidth - 1));
            columnsLeft = n;
            byteInColumn = 0;
            expect = Expect::GfxData;
            break;
        }
        case Expect::GfxData:
            columnByte(b);
            break;
        case Expect::LineFeed:
            if (b != kLf)
                fail(offset, unexpected(b, "LF after CR"));
            ++lines;
            page.stats.bands = lines;
            prevLineInked = lineInked;
            lineInked = false;
            last = Item::None;
            expect = Expect::LineItem;
            break;
        case Expect::FormFeed:
            if (b != kFormFeed)
                fail(offset, unexpected(b, "form feed after ESC \"2\""));
            page.stats.bytes = offset + 1 - page.stats.offset;
            page.stats.ink = page.bitmap.inkBox();
            ++pagesDone;
            expect = Expect::PageEsc;
            sink(page);
            break;
        }
    }

    void lineItem(std::uint8_t b) {
        if (b == kEsc) {
            escOffset = offset;
            expect = Expect::EscCommand;
        } else if (b == kSpace) {
            needRoomForLine(offset);
            // The driver only sends spaces that some ink on the line follows.
            if (head + kSpaceColumns >= kPageWidth)
                fail(offset, "space moves the head past column " + std::to_string(kPageWidth - 1));
            head += kSpaceColumns;
            last = Item::Space;
            ++page.stats.spaces;
        } else if (b == kCr) {
            needRoomForLine(offset);
            if (last == Item::Space)
                fail(offset, "line ends in spaces");
            head = 0;
            expect = Expect::LineFeed;
        } else {
            fail(offset, unexpected(b, "ESC, space or CR in a line"));
        }
    }

    void escCommand(std::uint8_t b) {
        if (b == '*') {
            needRoomForLine(escOffset);
            // Spaces replace only gaps of 18 columns or more, so two bit
            // images always have at least one space between them.
            if (last == Item::Segment)
                fail(escOffset, "bit image follows a bit image with no space between them");
            expect = Expect::GfxMode;
        } else if (b == '2') {
            if (last != Item::None)
                fail(escOffset, "ESC \"2\" inside a line");
            if (lines == 0)
                fail(escOffset, "page ends before its first line");
            // Printing stops at the lowest inked band; only a blank page
            // prints a blank line (band 83) and nothing else.
            if (lines > 1 && !prevLineInked)
                fail(escOffset, "blank line at the bottom of the page");
            expect = Expect::FormFeed;
        } else {
            fail(offset, unexpected(b, "\"*\" or \"2\" after ESC"));
        }
    }

    // Byte k of a column holds rows 8k .. 8k + 7 of the line, the most
    // significant bit the highest pin.
    void columnByte(std::uint8_t b) {
        if (byteInColumn == 0) {
            columnOffset = offset;
            columnInk = 0;
        }
        columnInk |= b;
        const int top = lines * kLineSpacing + 8 * byteInColumn;
        for (int i = 0; i < 8; ++i)
            if (b & (0x80u >> i))
                page.bitmap.set(head, top + i);
        if (++byteInColumn < 3)
            return;
        byteInColumn = 0;
        if (columnInk != 0)
            lineInked = true;
        ++head;
        if (--columnsLeft > 0)
            return;
        // Trailing blank columns are never sent.
        if (columnInk == 0)
            fail(columnOffset,
                 "bit image ends in a blank column (column " + std::to_string(head - 1) + ")");
        ++page.stats.segments;
        last = Item::Segment;
        expect = Expect::LineItem;
    }

    void end() {
        switch (expect) {
        case Expect::PageEsc:
            return;
        case Expect::GfxData:
            fail(offset, "stream ends inside a bit image (" +
                             std::to_string(3 * columnsLeft - byteInColumn) +
                             " data bytes missing)");
        case Expect::GfxMode:
        case Expect::GfxLow:
        case Expect::GfxHigh:
            fail(offset, "stream ends inside a bit-image header");
        default:
            fail(offset,
                 "stream ends inside page " + std::to_string(pagesDone + 1) + " (no form feed)");
        }
    }
};

Decoder::Decoder(PageSink sink, int maxPages)
    : st_(std::make_unique<State>(std::move(sink), maxPages)) {}

Decoder::~Decoder() = default;

void Decoder::feed(std::span<const std::uint8_t> bytes) {
    st_->usable();
    st_->spent = true; // stays set when the sink throws
    for (std::uint8_t b : bytes) {
        st_->step(b);
        ++st_->offset;
    }
    st_->spent = false;
}

void Decoder::finish() {
    st_->usable();
    st_->end();
    st_->finished = true;
}

std::size_t Decoder::offset() const noexcept { return st_->offset; }

int Decoder::pages() const noexcept { return st_->pagesDone; }

std::vector<Page> decode(std::span<const std::uint8_t> stream) {
    std::vector<Page> pages;
    Decoder decoder([&pages](const Page &page) { pages.push_back(page); });
    decoder.feed(stream);
    decoder.finish();
    return pages;
}

std::vector<Page> decode(std::string_view stream) {
    return decode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size()));
}

} // namespace p18
