// The PNG encoder of the Linux build: libpng.
#include <png.h>

#include <algorithm>
#include <new>

#include "cli/files/image_file.h"

namespace quarn::cli {

namespace {

// libpng reports errors by longjmp; the encoder's state lives in this plain record so that
// nothing with a destructor sits between setjmp and a jump.
struct PngSink {
    std::vector<unsigned char>* bytes;
    bool outOfMemory;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        sink->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

void pngFlush(png_structp) {}

// Returns false on failure; never lets libpng's jump cross a C++ frame with live objects.
bool encodePngRows(png_bytepp rows, std::uint32_t width, std::uint32_t height, PngSink* sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<unsigned char> encodePng(const unsigned char* bgr, std::uint64_t width,
                                     std::uint64_t height) {
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
        throw ImageWriteError("cannot encode a " + std::to_string(width) + " x " +
                              std::to_string(height) + " picture as PNG");
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width * height * 3));
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::vector<unsigned char> row = rgbRow(bgr + y * width * 3, width);
        std::copy(row.begin(), row.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y * width * 3));
        rows[static_cast<std::size_t>(y)] = rgb.data() + y * width * 3;
    }
    std::vector<unsigned char> bytes;
    PngSink sink{&bytes, false};
    if (!encodePngRows(rows.data(), static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(height), &sink)) {
        if (sink.outOfMemory) throw std::bad_alloc();
        throw ImageWriteError("the PNG encoder failed");
    }
    return bytes;
}

}  // namespace quarn::cli
