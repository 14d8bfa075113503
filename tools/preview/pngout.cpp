/*
 * Shrinks a page bitmap into a 1-bit image and writes it as a PNG through libpng. The image is
 * built completely in memory first, then encoded into a temporary file that gets its final name
 * only after it has been closed without error. libpng failures come back by longjmp into a small
 * function holding plain data, which turns them into a return value; failures past the scale check
 * go through the same message and cleanup path once the file is open.
 */
#include "pngout.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace preview {

namespace {

// libpng reports errors by longjmp; this is where it lands.
struct pngerrors {
    std::jmp_buf jump;
    char message[256];
};

// libpng requires that an error handler does not return, hence the jump. The text is copied first,
// cut to 255 characters if longer, because the caller reads it after the png struct is gone.
void onpngerror(png_structp png, png_const_charp msg) {
    auto *errors = static_cast<pngerrors *>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", msg);
    std::longjmp(errors->jump, 1);
}

void onpngwarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so libpng's longjmp skips no
// destructor; png and info are not changed after setjmp.
bool encode(std::FILE *fp, png_uint_32 width, png_uint_32 height, png_bytepp rows,
            png_uint_32 dotspermetre, pngerrors *errors) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, onpngerror, onpngwarning);
    if (png == nullptr) {
        std::snprintf(errors->message, sizeof errors->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(errors->message, sizeof errors->message, "out of memory");
        return false;
    }
    // The first pass returns 0 and goes on; a libpng error in the calls below returns here with 1,
    // and both structs are released.
    if (setjmp(errors->jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, dotspermetre, dotspermetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writepng(const std::string &path, const p18::pagebitmap &page, int scale, std::string &error) {
    if (scale < 1) {
        error = "scale must be at least 1";
        return false;
    }
    // The size rounds up: at scale 3, 1472 dots become (1472 + 2) / 3 = 491 pixels, the last one
    // covering just two columns.
    const int width = reducedsize(p18::pagewidth, scale);
    const int height = reducedsize(p18::pageheight, scale);
    // Rows are padded to whole bytes: 491 pixels take (491 + 7) / 8 = 62.
    const std::size_t rowbytes = (static_cast<std::size_t>(width) + 7) / 8;

    // In a 1-bit gray PNG 0 is black, and the leftmost pixel is the most
    // significant bit, as in the page bitmap.
    std::vector<png_byte> image(rowbytes * static_cast<std::size_t>(height), 0xFF);
    // libpng takes the image as row pointers. They point into `image`, which must not be resized
    // before encode() returns.
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    std::array<std::uint8_t, p18::pagebitmap::bytesperrow> cellrow{};
    for (int oy = 0; oy < height; ++oy) {
        png_bytep out = image.data() + static_cast<std::size_t>(oy) * rowbytes;
        rows[static_cast<std::size_t>(oy)] = out;
        cellrow.fill(0);
        // ORs the cell's source rows into one, so the column loop below reads a single row per
        // line of pixels. The min() stops a partial last cell at the page's edge.
        for (int y = oy * scale; y < std::min((oy + 1) * scale, p18::pageheight); ++y) {
            auto src = page.row(y);
            for (std::size_t i = 0; i < cellrow.size(); ++i)
                cellrow[i] |= src[i];
        }
        for (int ox = 0; ox < width; ++ox) {
            bool ink = false;
            for (int x = ox * scale; !ink && x < std::min((ox + 1) * scale, p18::pagewidth); ++x)
                ink = (cellrow[static_cast<std::size_t>(x / 8)] & (0x80u >> (x % 8))) != 0;
            if (ink)
                out[ox / 8] = static_cast<png_byte>(out[ox / 8] & ~(0x80u >> (ox % 8)));
        }
    }

    // Written beside the target and renamed, so a PNG under the final name is
    // always complete.
    const std::string temp = path + ".part";
    std::FILE *fp = std::fopen(temp.c_str(), "wb");
    if (fp == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    pngerrors errors{};
    // 180 dots per inch is 7087 per metre.
    const auto dotspermetre = static_cast<png_uint_32>(7087 / scale);
    bool ok = encode(fp, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     rows.data(), dotspermetre, &errors);
    if (!ok)
        error = errors.message;
    if (ok && std::ferror(fp)) {
        error = "write error";
        ok = false;
    }
    // Closing flushes buffered data, so it can fail after a good encode. It runs in either case,
    // and an earlier error message is kept.
    if (std::fclose(fp) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

} // namespace preview
