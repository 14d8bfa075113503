// decoder of the printer stream (.p18) that dvidot writes for the Panasonic
// KX-P1124: it plays the stream the way the printer takes it and yields each
// page as a 1472 x 2016-dot bitmap.
//
// The decoder accepts exactly the streams the driver can write. Every page is
//   ESC "3" 24, then one or more lines, then ESC "2", form feed
// and every line is
//   [space...] [ESC "*" 39 nL nH data] ... CR LF
// Anything else (a foreign byte, another ESC command or graphics mode, a
// truncated stream, ink off the sheet, a blank line left at the bottom of the
// page, a bit image that ends in a blank column) is a decodeerror naming the
// byte offset where the stream went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace p18 {

// The sheet at 180 dots per inch in both directions.
inline constexpr int pagewidth = 1472;  // dot columns
inline constexpr int pageheight = 2016; // dot rows
// The head has 24 pins and ESC "3" 24 makes one line feed one band, so a
// page holds at most 84 lines.
inline constexpr int bandheight = 24;
inline constexpr int linespacing = 24;
inline constexpr int bandcount = pageheight / bandheight;
// A space moves the head one character cell, 1/10 inch.
inline constexpr int spacecolumns = 18;
// The driver's page table holds no more pages than this (its MAXPAGE).
inline constexpr int maxpages = 1 << 20;

// The decoded image counts y downwards from the top of the sheet; the driver
// numbers its rows upwards from the bottom. Both are 0..2015.
constexpr int rowfrombottom(int yfromtop) noexcept { return pageheight - 1 - yfromtop; }
constexpr int yfromtop(int rowfrombottom) noexcept { return pageheight - 1 - rowfrombottom; }

// Inclusive box in image coordinates (y from the top); empty when right < left.
struct inkbox {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    bool empty() const noexcept { return right < left; }
    int width() const noexcept { return empty() ? 0 : right - left + 1; }
    int height() const noexcept { return empty() ? 0 : bottom - top + 1; }
    bool operator==(const inkbox &) const = default;
};

// One sheet, one bit per dot, rows from the top, leftmost dot in the most
// significant bit of each byte (the layout of a 1-bit PNG row, inverted).
class pagebitmap {
  public:
    static constexpr int bytesperrow = pagewidth / 8; // 184

    pagebitmap(); // all white

    // Dot at column x, row y counted from the top. Coordinates outside the
    // sheet throw std::out_of_range: a test that looks there has a bug.
    bool get(int x, int y) const;
    // The same dot addressed by the driver's row number (0 = bottom row).
    bool getrowfrombottom(int x, int row) const { return get(x, yfromtop(row)); }
    void set(int x, int y, bool black = true);
    void clear();

    // The 184 bytes of row y (from the top).
    std::span<const std::uint8_t> row(int y) const;
    std::size_t inkcount() const;
    inkbox inkbounds() const;

    bool operator==(const pagebitmap &) const = default;

  private:
    std::vector<std::uint8_t> bits;
};

// What --info reports about one page.
struct pagestats {
    std::size_t offset = 0; // stream offset of the page's first byte (its ESC "3")
    std::size_t bytes = 0;  // ESC "3" 24 through the form feed
    int bands = 0;          // printed lines (CR LF pairs), blank ones included
    int segments = 0;       // ESC "*" 39 bit images
    int spaces = 0;         // run-length spaces
    inkbox ink;             // image coordinates (y from the top)
};

struct decodedpage {
    int number = 0; // 1 for the first page of the stream
    pagebitmap bitmap;
    pagestats stats;
};

class decodeerror : public std::runtime_error {
  public:
    // what() is "offset <offset>: <detail>".
    decodeerror(std::size_t offset, const std::string &detail);
    std::size_t offset() const noexcept { return at; }
    const std::string &detail() const noexcept { return text; }

  private:
    std::size_t at;
    std::string text;
};

// Push decoder: the stream may arrive in pieces of any size, so a caller
// holds only one page at a time. Each page goes to the sink as soon as its
// form feed has been read; a page that fails never reaches it.
class decoder {
  public:
    using pagesink = std::function<void(const decodedpage &)>;

    // A stream of more than pagelimit pages is refused (tests give a small bound).
    explicit decoder(pagesink sink, int pagelimit = maxpages);
    ~decoder();
    decoder(const decoder &) = delete;
    decoder &operator=(const decoder &) = delete;

    // Throws decodeerror at the first byte the driver would never write.
    // After an error (or an exception from the sink) the decoder is spent:
    // later calls throw the first decodeerror again, or std::logic_error.
    void feed(std::span<const std::uint8_t> bytes);
    // Declares the end of the stream; throws decodeerror when it stops inside
    // a page. A stream of no pages at all (no page selected) is fine.
    void finish();

    std::size_t offset() const noexcept; // bytes consumed so far
    int pages() const noexcept;          // pages delivered so far

  private:
    struct state;
    std::unique_ptr<state> st;
};

// Decodes a whole stream held in memory.
std::vector<decodedpage> decode(std::span<const std::uint8_t> stream);
std::vector<decodedpage> decode(std::string_view stream);

} // namespace p18
