// A PNG read back as grey pixels through libpng's simplified interface: the
// pictures of dvidot-preview. Header only; its users link libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

namespace support {

struct greyimage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey; // top row first, 0 black .. 255 white
    std::string error;         // why the file could not be read; empty when it was
    bool black(int x, int y) const {
        return grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] <
               128;
    }
};

inline greyimage readpng(const std::filesystem::path &path) {
    greyimage g;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        g.error = path.string() + ": " + png.message;
        return g;
    }
    png.format = PNG_FORMAT_GRAY;
    g.grey.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, g.grey.data(), 0, nullptr)) {
        g.error = path.string() + ": " + png.message;
        g.grey.clear();
        return g;
    }
    g.width = static_cast<int>(png.width);
    g.height = static_cast<int>(png.height);
    return g;
}

} // namespace support
