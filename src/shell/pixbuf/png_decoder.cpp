// The hosts' PNG decoder: gdk-pixbuf, which GTK loads for its own images in any case.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "shell/image_decoder.h"

namespace shell {
namespace {

// Drops one GObject reference, so the loader and the alpha copy are released on every return path.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

}  // namespace

std::optional<Image> decode_png(std::span<const std::uint8_t> png) {
  // Nothing when no PNG loader is available.
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return std::nullopt;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // Closed in every case: a loader dropped unclosed complains on standard error.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return std::nullopt;

  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  // Only 8-bit RGB is taken, because the copy below counts one byte per channel.
  if (decoded == nullptr || gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(decoded) != 8) {
    return std::nullopt;
  }
  // A new pixbuf owned here; a three-channel image becomes four, and FALSE keeps every pixel's
  // colour instead of making one colour transparent.
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_n_channels(rgba.get()) != 4) return std::nullopt;

  const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(rgba.get()));
  const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(rgba.get()));
  const std::size_t row_bytes = width * 4;
  // Rows may be padded beyond four bytes per pixel, so rows are copied one at a time and the
  // padding is dropped: a width of 3 gives 12 bytes a row, and a stride of 16 would leave 4 bytes
  // out of each.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(row_bytes * height);
  for (std::size_t row = 0; row < height; ++row) {
    std::memcpy(image.rgba.data() + row * row_bytes, pixels + row * stride, row_bytes);
  }
  return image;
}

}  // namespace shell
