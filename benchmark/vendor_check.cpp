/*
 * Reduces the vendor string set by the build to its CRC-32 at compile time and exports only that
 * number.
 */
#include "benchmark/vendor_check.h"

#ifndef QUARN_EXPECTED_VENDOR
#error "QUARN_EXPECTED_VENDOR (the 12-character processor vendor string) must be defined"
#endif

namespace Native {

namespace {
constexpr char kExpectedVendor[] = QUARN_EXPECTED_VENDOR;
// 13 is the 12 characters plus the terminating zero.
static_assert(sizeof(kExpectedVendor) == 13, "a processor vendor string has 12 characters");
}  // namespace

constexpr std::uint32_t kExpectedVendorDigest = vendorDigest(kExpectedVendor, 12);
const std::uint32_t expectedVendorDigest = kExpectedVendorDigest;

}  // namespace Native
