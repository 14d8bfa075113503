// PNG output of decoded pages (libpng).
#pragma once

#include <string>

#include "preview/p18decode.h"

namespace preview {

// Size of one side of the image after a reduction by `scale`; a partial cell
// at the edge still makes a pixel, so no ink is lost.
constexpr int reducedsize(int dots, int scale) { return (dots + scale - 1) / scale; }

// Writes the page as a 1-bit grayscale PNG reduced by `scale` (1 = one pixel
// per dot): a pixel is black when any dot of its scale x scale cell is. The
// file appears under `path` only when complete; on failure nothing is left
// there and `error` says why.
bool writepng(const std::string &path, const p18::pagebitmap &page, int scale, std::string &error);

} // namespace preview
