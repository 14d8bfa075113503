// Whole files read and written in one call, for the tests, the fuzz targets
// and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Writes the bytes to p, replacing the file and creating the directories it
// lies in; throws std::runtime_error when the file cannot be written whole.
void writefile(const std::filesystem::path &p, const void *data, size_t size);
void writefile(const std::filesystem::path &p, const std::vector<uint8_t> &bytes);
void writetext(const std::filesystem::path &p, std::string_view text);

// The bytes of a file; empty when it does not exist or cannot be read (a run
// that failed early leaves no output file, and that is what tests look at).
std::vector<uint8_t> readfile(const std::filesystem::path &p);
std::string readtext(const std::filesystem::path &p);

// The names of the entries of a directory, sorted; throws as
// std::filesystem::directory_iterator does when it cannot be read.
std::vector<std::string> entries(const std::filesystem::path &dir);

// The read system calls this process has made so far (syscr of Linux's
// /proc/self/io), or -1 where the system does not count them: tests of how
// a file is read count the calls, never the time.
long readcalls();

} // namespace support
