/*
 * Checks encodePng in two ways: by reading the fixed fields at the start of the PNG bytes, and by
 * decoding the picture with the Windows Imaging Component and comparing pixels. The decoding test
 * goes from memory stream to decoder, frame and format converter, each built on the one before it.
 * A last test covers pictures with no pixels.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>
#include <windows.h>

#include <cstring>

#include "cli/files/image_file.h"

namespace quarn::cli {
namespace {

// Two pixels in the library's layout: blue, green, red.
const unsigned char kBgr[] = {1, 2, 3, 250, 128, 0};

// PNG stores integers with the most significant byte first: 0, 0, 0, 13 gives 13. The bytes are
// widened before the shift, since a first byte of 128 or more would not fit a signed int once
// shifted by 24.
std::uint32_t bigEndian(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

TEST(ImageFormat, PngIsAnEightBitRgbPictureOfTheGivenSize) {
    const std::vector<unsigned char> bytes = encodePng(kBgr, 2, 1);
    // Signature 8, chunk length 4, chunk name 4, header data 13 and checksum 4 make 33 bytes. This
    // stops the test before the reads below could run past a shorter result.
    ASSERT_GE(bytes.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(bytes.data(), signature, 8), 0);
    // The header chunk comes first: length 13, "IHDR", width, height, bit depth, colour type.
    EXPECT_EQ(bigEndian(&bytes[8]), 13u);
    EXPECT_EQ(std::memcmp(&bytes[12], "IHDR", 4), 0);
    EXPECT_EQ(bigEndian(&bytes[16]), 2u);
    EXPECT_EQ(bigEndian(&bytes[20]), 1u);
    EXPECT_EQ(bytes[24], 8) << "bits per sample";
    EXPECT_EQ(bytes[25], 2) << "colour type: truecolour without alpha";
}

TEST(ImageFormat, PngDecodesToTheSamePixels) {
    const std::vector<unsigned char> bytes = encodePng(kBgr, 2, 1);
    // COM has to be initialised on this thread before the factory can be created, and is closed
    // only after the interfaces in the inner block are released.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
        IWICImagingFactory* factory = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                               CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                               reinterpret_cast<void**>(&factory))));
        IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
        ASSERT_NE(stream, nullptr);
        IWICBitmapDecoder* decoder = nullptr;
        ASSERT_TRUE(SUCCEEDED(factory->CreateDecoderFromStream(
            stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)));
        IWICBitmapFrameDecode* frame = nullptr;
        ASSERT_TRUE(SUCCEEDED(decoder->GetFrame(0, &frame)));
        UINT width = 0;
        UINT height = 0;
        ASSERT_TRUE(SUCCEEDED(frame->GetSize(&width, &height)));
        EXPECT_EQ(width, 2u);
        EXPECT_EQ(height, 1u);
        // Read back in the library's order, converted by the imaging component if need be.
        IWICFormatConverter* converter = nullptr;
        ASSERT_TRUE(SUCCEEDED(factory->CreateFormatConverter(&converter)));
        ASSERT_TRUE(SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR,
                                                    WICBitmapDitherTypeNone, nullptr, 0.0,
                                                    WICBitmapPaletteTypeCustom)));
        unsigned char pixels[6] = {};
        // The null rectangle asks for the whole picture. A row is 2 pixels * 3 bytes = 6 bytes,
        // and with a single row the buffer is 6 bytes as well.
        ASSERT_TRUE(SUCCEEDED(converter->CopyPixels(nullptr, 6, 6, pixels)));
        EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 6),
                  std::vector<unsigned char>(kBgr, kBgr + 6));
        converter->Release();
        frame->Release();
        decoder->Release();
        stream->Release();
        factory->Release();
    }
    CoUninitialize();
}

// Either dimension being zero is enough for the exception, even with a valid pixel pointer.
TEST(ImageFormat, PngOfAnEmptyPictureIsRefused) {
    EXPECT_THROW(encodePng(kBgr, 0, 1), ImageWriteError);
    EXPECT_THROW(encodePng(kBgr, 2, 0), ImageWriteError);
}

}  // namespace
}  // namespace quarn::cli
