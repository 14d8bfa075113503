// Hand-made printer streams for the tests: built byte by byte from the
// command table, not by any encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace p18test {

using Column = std::array<std::uint8_t, 3>; // byte 0 = top 8 pins

// Octal escapes stop after three digits, so "\0333" is ESC "3".
inline const std::string kPageStart = "\0333\030"; // ESC "3" 24
inline const std::string kPageEnd = "\0332\014";   // ESC "2", form feed
inline const std::string kCrLf = "\r\n";
inline constexpr Column kInk = {0xFF, 0xFF, 0xFF};
inline constexpr Column kBlank = {0, 0, 0};

// ESC "*" 39 nL nH and the columns.
inline std::string bitImage(const std::vector<Column> &columns) {
    const std::size_t n = columns.size();
    std::string s = "\x1b*\x27";
    s += static_cast<char>(n % 256);
    s += static_cast<char>(n / 256);
    for (const Column &c : columns)
        for (std::uint8_t b : c)
            s += static_cast<char>(b);
    return s;
}

inline std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

inline std::string blankLines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += kCrLf;
    return s;
}

inline std::string page(const std::string &lines) { return kPageStart + lines + kPageEnd; }

inline const std::string kBlankPage = page(kCrLf);

} // namespace p18test
