/*
 * Moves whole files between disk and memory, with the vector and text forms resting on one raw
 * writer and one raw reader. A failed write throws, while a failed open for reading gives an empty
 * result, so callers cannot tell a missing file from an empty one.
 */
#include "support/files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace support {

void writefile(const std::filesystem::path &p, const void *data, size_t size) {
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    FILE *f = std::fopen(p.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + p.string());
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // The stream is closed before ok is looked at, so a short write does not leak it, and an error
    // that appears only when fclose flushes the buffer still throws.
    if (std::fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot write " + p.string());
}

void writefile(const std::filesystem::path &p, const std::vector<uint8_t> &bytes) {
    writefile(p, bytes.data(), bytes.size());
}

void writetext(const std::filesystem::path &p, std::string_view text) {
    writefile(p, text.data(), text.size());
}

std::vector<uint8_t> readfile(const std::filesystem::path &p) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(p.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

std::string readtext(const std::filesystem::path &p) {
    const std::vector<uint8_t> bytes = readfile(p);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> entries(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

long readcalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    // Extraction splits at white space, so the key keeps its colon.
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return -1;
}

} // namespace support
