#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn::support {

// SHA-256 of a byte block, for checking pictures. Incremental: feed update() any number of
// times, then finish() once.
class Sha256 {
   public:
    Sha256();
    void update(const void* data, std::size_t size);
    std::array<std::uint8_t, 32> finish();

   private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// Lower-case hex SHA-256 of one block.
std::string sha256Hex(const void* data, std::size_t size);

}  // namespace quarn::support
