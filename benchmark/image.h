#pragma once

#include <cstddef>
#include <cstdint>

namespace Native {

// A sized block of pixel memory: rows top-down without gaps, Channels components per pixel.
// For Image<3, unsigned char> byte 0 of a pixel holds the colour's z, byte 1 y, byte 2 x.
// The buffer only grows; a kept buffer keeps its contents and a new one is not initialised.
template <int Channels, typename Component>
class Image {
   public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image() { delete[] ptr_; }

    // Throws std::bad_alloc when a larger buffer cannot be had; the image is then unchanged.
    void resize(std::uint64_t width, std::uint64_t height) {
        const std::uint64_t needed = width * height * static_cast<std::uint64_t>(Channels);
        if (needed > capacity_) {
            auto* grown = new Component[needed];
            delete[] ptr_;
            ptr_ = grown;
            capacity_ = needed;
        }
        byteSize_ = needed;
        height_ = height;
        width_ = width;
        stride_ = width;
    }

    std::uint64_t width() const { return width_; }
    std::uint64_t height() const { return height_; }
    std::uint64_t stride() const { return stride_; }
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t byteSize() const { return byteSize_; }
    Component* ptr() const { return ptr_; }

    // No range check: callers pass rows 0 .. height - 1.
    Component* row(std::uint64_t y) const {
        return ptr_ + y * stride_ * static_cast<std::uint64_t>(Channels);
    }

   private:
    std::uint64_t width_ = 0;
    std::uint64_t stride_ = 0;  // in pixels; equal to width after resize
    std::uint64_t height_ = 0;
    Component* ptr_ = nullptr;
    std::uint64_t capacity_ = 0;  // components allocated
    std::uint64_t byteSize_ = 0;  // components in use
};

using RgbImage = Image<3, unsigned char>;

}  // namespace Native
