#include "config/default_icon.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "shell/image_decoder.h"

extern const unsigned char nuvro_icon_ico[];
extern const std::size_t nuvro_icon_ico_size;

namespace config {
namespace {

constexpr int kFallbackSize = 32;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kTypeIcon = 1;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The stored image of the first directory entry that is size × size; a zero edge stands for 256.
std::optional<std::span<const std::uint8_t>> find_image(std::span<const std::uint8_t> ico,
                                                        int size) {
  if (ico.size() < kHeaderSize || read_u16(ico, 0) != 0 || read_u16(ico, 2) != kTypeIcon) {
    return std::nullopt;
  }
  const std::size_t count = read_u16(ico, 4);
  if (count > (ico.size() - kHeaderSize) / kEntrySize) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    const int width = ico[entry] == 0 ? 256 : ico[entry];
    const int height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
    if (width != size || height != size) continue;
    const std::size_t length = read_u32(ico, entry + 8);
    const std::size_t offset = read_u32(ico, entry + 12);
    if (offset > ico.size() || length > ico.size() - offset) return std::nullopt;
    return ico.subspan(offset, length);
  }
  return std::nullopt;
}

std::uint32_t read_u32_be(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(bytes[at]) << 24) |
         (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 8) |
         static_cast<std::uint32_t>(bytes[at + 3]);
}

// The PNG signature, then whole chunks up to IEND. The loader reads incrementally and, once it
// has the header, reports a file cut short as a success with the missing rows blank; walking the
// chunks here refuses such a file.
bool is_whole_png(std::span<const std::uint8_t> png) {
  if (png.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
    return false;  // an uncompressed bitmap entry, or garbage
  }
  constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
  std::size_t at = kPngSignature.size();
  while (png.size() - at >= kChunkOverhead) {
    const std::size_t length = read_u32_be(png, at);
    if (length > png.size() - at - kChunkOverhead) return false;
    const bool end = std::equal(png.begin() + at + 4, png.begin() + at + 8, "IEND");
    at += kChunkOverhead + length;
    if (end) return true;
  }
  return false;
}

// A whole PNG of exactly size × size pixels, decoded by the host to 8-bit RGBA.
std::optional<shell::Image> decode_png(std::span<const std::uint8_t> png, int size) {
  if (!is_whole_png(png)) return std::nullopt;
  auto image = shell::decode_png(png);
  const auto edge = static_cast<std::uint32_t>(size);
  if (!image || image->width != edge || image->height != edge) return std::nullopt;
  return image;
}

}  // namespace

std::optional<shell::Image> load_default_window_icon(std::span<const std::uint8_t> ico, int size) {
  if (size <= 0) size = kFallbackSize;
  const auto stored = find_image(ico, size);
  if (!stored) return std::nullopt;
  return decode_png(*stored, size);
}

std::optional<shell::Image> load_default_window_icon(int size) {
  return load_default_window_icon(
      std::span<const std::uint8_t>(nuvro_icon_ico, nuvro_icon_ico_size), size);
}

}  // namespace config
