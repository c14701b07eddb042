/*
 * Checks the asset table. The embedded table holds one brotli-compressed page under "/index.html".
 * Its stored bytes equal the generated .br file, and get() decompresses them to exactly the source
 * page, while iter() exposes the compressed bytes in place. Tables built by hand show that entries
 * failing to decompress count as missing, that large outputs decode in full and that each get()
 * decodes afresh.
 */
#include "config/asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The placeholder page, byte for byte: CR LF after every line, the ellipsis as UTF-8.
constexpr std::string_view kPage =
    "<!doctype html>\r\n"
    "<html lang=\"es\">\r\n"
    "  <head>\r\n"
    "    <meta charset=\"utf-8\" />\r\n"
    "    <title>NUVRO Restaurant POS</title>\r\n"
    "    <style>\r\n"
    "      body { margin: 0; display: grid; place-items: center; min-height: 100vh; "
    "background: #0b0b0c; color: #f5d67b; font-family: system-ui, sans-serif; }\r\n"
    "    </style>\r\n"
    "  </head>\r\n"
    "  <body>\r\n"
    "    <p>Abriendo el POS de NUVRO\xE2\x80\xA6</p>\r\n"
    "  </body>\r\n"
    "</html>\r\n";

// 100,000 bytes of 'a' in 14 bytes: the decoder has to grow its output many times over.
constexpr std::uint8_t kHundredThousandA[] = {0x5f, 0x9f, 0x86, 0x81, 0x5f, 0x22, 0x2c,
                                              0x1e, 0x0b, 0x04, 0xb2, 0xfc, 0x02, 0x00};

// Copies bytes into a std::string so they compare with text constants.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window size a brotli stream declares in its first bits (WBITS of the stream header).
int window_bits(std::uint8_t first) {
  // Follows the header bits. If bit 0 is clear, the window is 16 bits. Otherwise bits 1-3 give n,
  // and a non-zero n means 17 + n, so n = 5 gives 22. With n = 0, bits 4-6 give m: 0 means 17 and
  // any other m means 8 + m.
  if ((first & 1) == 0) return 16;
  const int n = (first >> 1) & 7;
  if (n != 0) return 17 + n;
  const int m = (first >> 4) & 7;
  return m == 0 ? 17 : 8 + m;
}

// Returns the compressed bytes of the first entry, or an empty span for an empty table.
std::span<const std::uint8_t> stored_page(const config::AssetTable& table) {
  const auto entries = table.iter();
  return entries.empty() ? std::span<const std::uint8_t>() : entries.front().second;
}

TEST(EmbeddedAssetTable, PageDecompressesToTheExactPlaceholder) {
  const auto table = config::embedded_asset_table();
  const auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(as_text(*page), kPage);
  EXPECT_EQ(page->size(), 379u);

  // 13 lines, each ended by CR LF and by nothing else.
  const std::string text = as_text(*page);
  // Counts non-overlapping CR LF pairs by stepping 2 past each one found. With 13 pairs and
  // exactly 13 of each of '\r' and '\n', every line break is CR LF and there are no lone ones.
  std::size_t crlf = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++crlf;
  }
  EXPECT_EQ(crlf, 13u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 13);
  EXPECT_TRUE(text.ends_with("</html>\r\n"));
  EXPECT_NE(text.find("NUVRO\xE2\x80\xA6</p>"), std::string::npos);
}

TEST(EmbeddedAssetTable, SourcePageIsTheSameBytes) {
  EXPECT_EQ(as_text(read_file(NUVRO_SOURCE_DIR "/ui/index.html")), kPage);
}

TEST(EmbeddedAssetTable, IterateGivesTheOneCompressedEntry) {
  const auto table = config::embedded_asset_table();
  const auto entries = table.iter();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");

  const auto stored = entries[0].second;
  const auto built = read_file(NUVRO_BINARY_DIR "/generated/index.html.br");
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), built);
  // The stored stream is smaller than the 379-byte page it decodes to.
  EXPECT_LT(stored.size(), kPage.size());
  ASSERT_FALSE(stored.empty());
  // The stream was compressed with a 22-bit window, as read from its first byte.
  EXPECT_EQ(window_bits(stored[0]), 22);
}

TEST(EmbeddedAssetTable, TableRefersToTheEmbeddedBytesWithoutCopying) {
  const auto first = config::embedded_asset_table();
  const auto second = config::embedded_asset_table();
  // Two tables built separately point at the same stored bytes, so neither holds its own copy.
  EXPECT_EQ(stored_page(first).data(), stored_page(second).data());
}

TEST(EmbeddedAssetTable, LookupIsExact) {
  const auto table = config::embedded_asset_table();
  for (std::string_view key : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html ",
                               "/index.htm", "/index", "/", "", "//index.html"}) {
    // Keys match byte for byte, with no case folding, trimming, slash handling or extension
    // guessing.
    EXPECT_FALSE(table.get(key).has_value()) << "key \"" << key << "\"";
  }
}

TEST(EmbeddedAssetTable, HasNoContentSecurityHashes) {
  const auto table = config::embedded_asset_table();
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());
  EXPECT_TRUE(table.csp_hashes("/missing").empty());
}

TEST(AssetTable, EntriesThatDoNotDecompressCountAsMissing) {
  // Only the untouched stream decodes. Half of it, the stream plus one extra zero byte, eight 0xFF
  // bytes and an empty entry must all read as missing rather than as partial content.
  const auto page = stored_page(config::embedded_asset_table());
  std::vector<std::uint8_t> trailing(page.begin(), page.end());
  trailing.push_back(0x00);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

  const config::AssetTable table({
      {"/good.html", page},
      {"/truncated.html", page.first(page.size() / 2)},
      {"/trailing.html", trailing},
      {"/garbage.html", garbage},
      {"/empty.html", {}},
  });
  EXPECT_EQ(as_text(table.get("/good.html").value_or(std::vector<std::uint8_t>{})), kPage);
  for (std::string_view key :
       {"/truncated.html", "/trailing.html", "/garbage.html", "/empty.html"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
}

TEST(AssetTable, LargeOutputIsDecodedInFull) {
  // The 14 stored bytes must decode to all 100000 bytes, not to a prefix cut at some buffer size.
  const config::AssetTable table({{"/a", kHundredThousandA}});
  const auto content = table.get("/a");
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(as_text(*content), std::string(100000, 'a'));
}

TEST(AssetTable, EveryLookupDecodesAfresh) {
  const auto table = config::embedded_asset_table();
  auto first = table.get("/index.html");
  ASSERT_TRUE(first.has_value());
  (*first)[0] = 'X';
  EXPECT_EQ(as_text(table.get("/index.html").value()), kPage);
}

}  // namespace
