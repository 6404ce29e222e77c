// The PNG encoder of the Windows build: the system's imaging component (no PNG library is
// packaged for the cross compiler, and every Windows has this one).
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/files/image_file.h"

namespace quarn::cli {

namespace {

// Owns one reference to a COM object.
template <typename T>
class ComPtr {
   public:
    ComPtr() = default;
    // A copy would release the same single reference twice.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (object_ != nullptr) object_->Release();
    }
    T* operator->() const { return object_; }
    T* get() const { return object_; }
    // For calls that hand back a new reference. The old pointer is overwritten without a release,
    // so use it only while the object is empty.
    T** out() { return &object_; }

   private:
    T* object_ = nullptr;
};

// COM on the calling thread for the encoder's lifetime; a thread that already has COM in
// another mode keeps it.
class ComScope {
   public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        // Each successful CoInitializeEx needs its own CoUninitialize, including S_FALSE, which
        // means COM was already running in this mode. A failure, such as a thread in another mode,
        // must not be balanced.
        if (SUCCEEDED(result_)) CoUninitialize();
    }

   private:
    HRESULT result_;
};

// Turns a failed COM result into an exception, with running out of memory kept apart as
// std::bad_alloc; `step` completes the message.
void check(HRESULT result, const char* step) {
    if (SUCCEEDED(result)) return;
    if (result == E_OUTOFMEMORY) throw std::bad_alloc();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    throw ImageWriteError(std::string("the PNG encoder failed: ") + step + " returned " + code);
}

}  // namespace

std::vector<unsigned char> encodePng(const unsigned char* bgr, std::uint64_t width,
                                     std::uint64_t height) {
    // The imaging calls take 32-bit sizes. 30000 x 30000 needs 2,700,000,000 bytes and passes;
    // 40000 x 40000 needs 4,800,000,000, above UINT_MAX, and is refused. The side limits are
    // tested first, which keeps the 64-bit product from wrapping.
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff ||
        width * 3 * height > UINT_MAX) {
        throw ImageWriteError("cannot encode a " + std::to_string(width) + " x " +
                              std::to_string(height) + " picture as PNG");
    }
    const auto stride = static_cast<UINT>(width * 3);
    const auto size = static_cast<UINT>(width * 3 * height);

    // Declared before the COM pointers so that it is destroyed after them: they must be released
    // while COM is still up.
    const ComScope com;
    ComPtr<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())),
          "creating the imaging factory");
    ComPtr<IStream> stream;
    // TRUE lets the stream free its memory on its last release, so the bytes have to be copied out
    // before this function returns.
    check(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), "creating the memory stream");
    ComPtr<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()),
          "creating the encoder");
    check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "starting the encoder");
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    check(encoder->CreateNewFrame(frame.out(), options.out()), "creating the frame");
    check(frame->Initialize(options.get()), "starting the frame");
    check(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)), "setting the size");
    // The library's own layout, blue, green, red: the encoder stores it as an RGB picture.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // The encoder may replace the format with the nearest one it supports and still succeed, hence
    // the comparison that follows.
    check(frame->SetPixelFormat(&format), "setting the pixel format");
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
        throw ImageWriteError("the PNG encoder does not take 24-bit pixels");
    }
    // WritePixels takes a non-const pointer though it only reads the pixels.
    check(frame->WritePixels(static_cast<UINT>(height), stride, size, const_cast<BYTE*>(bgr)),
          "writing the pixels");
    // The frame has to be committed before the encoder; the stream holds a complete PNG only after
    // both.
    check(frame->Commit(), "finishing the frame");
    check(encoder->Commit(), "finishing the file");

    STATSTG status{};
    // The length comes from the stream because the memory block behind it can be larger than the
    // file.
    check(stream->Stat(&status, STATFLAG_NONAME), "measuring the file");
    HGLOBAL memory = nullptr;
    check(GetHGlobalFromStream(stream.get(), &memory), "reaching the file's bytes");
    const void* bytes = GlobalLock(memory);
    if (bytes == nullptr) throw ImageWriteError("the PNG encoder failed: its bytes cannot be read");
    const auto* first = static_cast<const unsigned char*>(bytes);
    std::vector<unsigned char> file;
    // The copy can run out of memory, and the block must be unlocked on that way out too.
    try {
        file.assign(first, first + status.cbSize.QuadPart);
    } catch (...) {
        GlobalUnlock(memory);
        throw;
    }
    GlobalUnlock(memory);
    return file;
}

}  // namespace quarn::cli
