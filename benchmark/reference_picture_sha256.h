#pragma once

namespace Native {

// SHA-256 of the 921,600 bytes of the default picture (640 x 480, 2 x 2 samples, depth 4,
// seed 1), as renderBand writes them: the one place it is pinned. Any change that moves one bit
// of the picture changes it; tools/make_reference_rows refuses to write the row table for a
// picture with another SHA-256 until this is changed first.
inline constexpr const char kReferencePictureSha256[] =
    "4c2481b1cd3e6b1e609b383b8c3d914757ecb7a2bea4bcec574fe1762e9b8454";

}  // namespace Native
