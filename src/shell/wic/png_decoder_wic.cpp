// The Windows hosts' PNG decoder: the Windows Imaging Component, the system's own image library.

#include <wincodec.h>
#include <windows.h>

#include <limits>

#include "shell/image_decoder.h"

namespace shell {
namespace {

template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// COM on this thread for the decoder's lifetime. A thread that already runs COM in another
// model keeps it; the factory works in either.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

}  // namespace

std::optional<Image> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty() || png.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())))) {
    return std::nullopt;
  }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  UINT width = 0;
  UINT height = 0;
  // The PNG decoder by name, never one picked by the bytes: other formats are not PNG files.
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                          static_cast<DWORD>(png.size()))) ||
      FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out())) ||
      FAILED(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&width, &height)) ||
      FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  const std::uint64_t total = row_bytes * height;
  if (width == 0 || height == 0 || total > std::numeric_limits<UINT>::max()) return std::nullopt;
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(total));
  // The whole image is decoded here, so a file cut short fails now rather than drawing garbage.
  if (FAILED(converter->CopyPixels(nullptr, static_cast<UINT>(row_bytes), static_cast<UINT>(total),
                                   image.rgba.data()))) {
    return std::nullopt;
  }
  return image;
}

}  // namespace shell
