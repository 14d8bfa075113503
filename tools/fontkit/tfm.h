// TFM files: what a raster font takes from its metrics (checksum, design
// size, which codes exist and their widths).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fontkit {

struct tfm {
    uint32_t checksum = 0;
    int32_t designsize = 0; // fix_word, points
    int bc = 1, ec = 0;     // codes bc..ec have char_info words; bc = ec + 1 when none
    // Width of each code bc..ec as a fix_word; a code whose width index is 0
    // does not exist.
    std::vector<int32_t> widths;
    std::vector<uint8_t> present;

    bool exists(int c) const { return c >= bc && c <= ec && present[c - bc]; }
    int32_t width(int c) const { return exists(c) ? widths[c - bc] : 0; }
};

// Reads a TFM file. False with a message in err when it is damaged: every
// length and index is checked against the file before it is used.
bool readtfm(const std::vector<uint8_t> &bytes, tfm &out, std::string &err);

} // namespace fontkit
