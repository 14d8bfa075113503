// Hand-made printer streams for the tests: built byte by byte from the
// command table, not by any encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace p18test {

using column = std::array<std::uint8_t, 3>; // byte 0 = top 8 pins

// Octal escapes stop after three digits, so "\0333" is ESC "3".
inline const std::string pagestart = "\0333\030"; // ESC "3" 24
inline const std::string pageend = "\0332\014";   // ESC "2", form feed
inline const std::string crlf = "\r\n";
inline constexpr column inkcolumn = {0xFF, 0xFF, 0xFF};
inline constexpr column blankcolumn = {0, 0, 0};

// ESC "*" 39 nL nH and the columns.
inline std::string bitimage(const std::vector<column> &columns) {
    const std::size_t n = columns.size();
    std::string s = "\x1b*\x27";
    s += static_cast<char>(n % 256);
    s += static_cast<char>(n / 256);
    for (const column &c : columns)
        for (std::uint8_t b : c)
            s += static_cast<char>(b);
    return s;
}

inline std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

inline std::string blanklines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += crlf;
    return s;
}

inline std::string page(const std::string &lines) { return pagestart + lines + pageend; }

inline const std::string blankpage = page(crlf);

} // namespace p18test
