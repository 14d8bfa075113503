// Reading a whole font file (or a map, encoding or DVI file) into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fontkit {

// Reads the whole file at path, of at most limit bytes. It is opened without
// blocking and must be a regular file, so that a FIFO or a device named in a
// map file cannot hang the run. A file that shrinks while it is read is what
// was there. False with a message in err (naming the file) when it cannot be
// opened or read, is not a regular file or is longer than limit.
bool readfile(const std::string &path, std::vector<uint8_t> &out, std::string &err, size_t limit);

} // namespace fontkit
