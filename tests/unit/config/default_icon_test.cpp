/*
 * Checks `config::load_default_window_icon`, which gives a square RGBA image for an asked size,
 * either from the embedded icon or from ICO bytes passed in. The helpers build ICO files in memory
 * with the standard layout: a 6-byte header, one 16-byte directory entry per image, then the image
 * data. They also pull single PNG entries out of the repository's icon file. The PNGs taken that
 * way are the starting point for the broken-file cases and for the mixed-entry case.
 */
#include "config/default_icon.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian, low byte first: 0x0120 is written as 0x20 then 0x01.
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(v & 0xff);
  out.push_back(v >> 8);
}
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
}

struct IcoImage {
  int edge;  // as stored: 0 stands for 256
  Bytes data;
};

// Lays out header fields (reserved 0, type, image count), then one entry per image, then all image
// data in the same order; type 1 marks an icon, and the cursor case passes 2.
Bytes make_ico(const std::vector<IcoImage>& images, std::uint16_t type = 1) {
  Bytes out;
  put_u16(out, 0);
  put_u16(out, type);
  put_u16(out, static_cast<std::uint16_t>(images.size()));
  // The first image starts after the header and every entry, so three images put it at 6 + 48 =
  // 54; each later offset grows by the length before it.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const IcoImage& image : images) {
    // Width and height both take the stored edge, so 0 makes a 256-pixel entry; the palette count
    // and reserved byte stay 0, with one plane at 32 bits per pixel.
    out.push_back(static_cast<std::uint8_t>(image.edge));
    out.push_back(static_cast<std::uint8_t>(image.edge));
    out.push_back(0);
    out.push_back(0);
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, static_cast<std::uint32_t>(image.data.size()));
    put_u32(out, offset);
    offset += static_cast<std::uint32_t>(image.data.size());
  }
  for (const IcoImage& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
  return out;
}

// The PNG stored for `edge` in the repository's icon.
Bytes stored_png(int edge) {
  // Reads the count from bytes 4–5 and returns the first entry whose edge, with 0 read as 256,
  // matches; gives an empty vector when none does.
  const Bytes ico = read_file(NUVRO_SOURCE_DIR "/icons/icon.ico");
  const std::size_t count = ico[4] | (ico[5] << 8);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = ico.data() + 6 + 16 * i;
    if ((entry[0] == 0 ? 256 : entry[0]) != edge) continue;
    // Each entry holds its data size at bytes 8–11 and its file offset at bytes 12–15, both
    // little-endian.
    const std::uint32_t length = entry[8] | entry[9] << 8 | entry[10] << 16 | entry[11] << 24;
    const std::uint32_t offset = entry[12] | entry[13] << 8 | entry[14] << 16 | entry[15] << 24;
    return Bytes(ico.begin() + offset, ico.begin() + offset + length);
  }
  return {};
}

std::vector<std::uint8_t> pixel(const shell::Image& image, std::uint32_t x, std::uint32_t y) {
  // Pixels are row-major at four bytes each, so (6, 16) in a 32-wide image starts at 4 * (16 * 32
  // + 6) = 2072.
  const auto at = image.rgba.begin() + 4 * (y * image.width + x);
  return {at, at + 4};
}

TEST(DefaultWindowIcon, EmbeddedIconHasEverySize) {
  // Every one of these sizes must load from the embedded icon as a square holding width * height *
  // 4 bytes, e.g. 4096 for 32.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const auto icon = config::load_default_window_icon(size);
    ASSERT_TRUE(icon.has_value()) << size;
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(icon->height, static_cast<std::uint32_t>(size));
    EXPECT_EQ(icon->rgba.size(), static_cast<std::size_t>(size) * size * 4);
  }
}

TEST(DefaultWindowIcon, ThirtyTwoPixelsAreRgbaInTheProductColours) {
  const auto icon = config::load_default_window_icon(32);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(pixel(*icon, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));  // outside the tile
  EXPECT_EQ(pixel(*icon, 6, 16), (std::vector<std::uint8_t>{0x0b, 0x0b, 0x0c, 0xff}));
  EXPECT_EQ(pixel(*icon, 4, 16), (std::vector<std::uint8_t>{0xf5, 0xd6, 0x7b, 0xff}));  // ring
}

TEST(DefaultWindowIcon, NonPositiveSizeMeansThirtyTwo) {
  // Zero and every negative value tried, down to INT_MIN, fall back to the 32-pixel image.
  for (int size : {0, -1, -32, INT_MIN}) {
    const auto icon = config::load_default_window_icon(size);
    ASSERT_TRUE(icon.has_value()) << size;
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
  }
}

TEST(DefaultWindowIcon, SizeTheIconDoesNotHoldGivesNothing) {
  // Sizes between or beyond the stored ones give nothing rather than a nearby size.
  for (int size : {1, 20, 31, 33, 255, 257, 512, INT_MAX}) {
    EXPECT_FALSE(config::load_default_window_icon(size).has_value()) << size;
  }
}

TEST(DefaultWindowIcon, BrokenIconFilesGiveNothing) {
  // Taken from the repository's icon so every broken case starts from a PNG that decodes.
  const Bytes png32 = stored_png(32);
  const Bytes png16 = stored_png(16);
  ASSERT_FALSE(png32.empty());
  ASSERT_FALSE(png16.empty());

  Bytes corrupt = png32;
  for (std::size_t i = 33; i < corrupt.size(); ++i) corrupt[i] ^= 0x5a;  // past IHDR
  const Bytes truncated(png32.begin(), png32.begin() + png32.size() / 2);
  const Bytes without_end(png32.begin(), png32.end() - 12);  // every chunk whole but IEND
  // All zero bytes, sized like a 40-byte info header, 32 × 32 four-byte pixels and a mask of 4
  // bytes per row for 32 rows; there is no PNG signature.
  const Bytes bitmap(40 + 32 * 32 * 4 + 32 * 4, 0);          // an uncompressed DIB entry, not PNG
  Bytes past_end = make_ico({{32, png32}});
  // Dropping the last byte makes the single image's offset plus length pass the end of the file by
  // one.
  past_end.resize(past_end.size() - 1);
  Bytes directory_only = make_ico({{32, png32}});
  // Keeps the header and the one 16-byte entry, whose offset of 22 now points at the end of the
  // file.
  directory_only.resize(6 + 16);
  Bytes count_too_large = make_ico({{32, png32}});
  // A count of 65535 would need a directory of 6 + 16 * 65535 = 1048566 bytes.
  count_too_large[4] = 0xff;
  count_too_large[5] = 0xff;

  struct Case {
    const char* what;
    Bytes ico;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"header only", {0, 0, 1, 0}},
      {"no image of the size", make_ico({{16, png16}})},
      {"entry claims 32 but the PNG is 16", make_ico({{32, png16}})},
      {"corrupt PNG", make_ico({{32, corrupt}})},
      {"truncated PNG", make_ico({{32, truncated}})},
      {"PNG without its end chunk", make_ico({{32, without_end}})},
      {"bitmap entry", make_ico({{32, bitmap}})},
      {"image runs past the file", past_end},
      {"directory without images", directory_only},
      {"more entries than the file holds", count_too_large},
      {"cursor, not icon", make_ico({{32, png32}}, 2)},
  };
  for (const Case& c : cases) {
    // The two-argument overload decodes the given ICO bytes for the asked edge; each case must
    // give no image.
    EXPECT_FALSE(config::load_default_window_icon(c.ico, 32).has_value()) << c.what;
  }
}

TEST(DefaultWindowIcon, PicksTheEntryOfTheSizeAmongOthers) {
  // Entries are stored as 16, 256 (written as 0) and 32, so the loader must pick by edge rather
  // than by position and must read 0 as 256.
  const Bytes ico = make_ico({{16, stored_png(16)}, {0, stored_png(256)}, {32, stored_png(32)}});
  const auto icon = config::load_default_window_icon(ico, 32);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  // Decoding the repository's 32-pixel PNG must give exactly the pixels of the embedded icon's
  // 32-pixel image.
  EXPECT_EQ(icon->rgba, config::load_default_window_icon(32)->rgba);
  ASSERT_TRUE(config::load_default_window_icon(ico, 256).has_value());
  EXPECT_EQ(config::load_default_window_icon(ico, 256)->width, 256u);
}

}  // namespace
