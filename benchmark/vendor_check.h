#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Native {

// CRC-32 of ISO-HDLC (reflected, polynomial 0xEDB88320, initial value and final complement
// all ones) over `size` bytes, each taken as a signed char and widened with its sign before
// it is folded in. For 7-bit characters, as in every vendor string, this is the common
// CRC-32; a byte of 0x80 or above also flips the upper bits of the running value.
constexpr std::uint32_t vendorDigest(const char* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<signed char>(bytes[i])));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

constexpr std::uint32_t vendorDigest(const std::array<char, 12>& vendor) {
    return vendorDigest(vendor.data(), vendor.size());
}

// The digest of the processor vendor this build runs on, fixed when the library is built
// (the QUARN_EXPECTED_VENDOR build setting).
extern const std::uint32_t expectedVendorDigest;

}  // namespace Native
