/*
 * Checks values fixed at build time. Addresses are derived from the maker host, and each call
 * returns a view of the same storage. The update public key must be unpadded Base64 of a two-line
 * minisign public key file. That file's key line must equal the repository's key file, and its
 * comment must end with the key id. libsodium does the Base64 decoding.
 */
#include "config/build_values.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The values of a default build, which the tests run against.
TEST(BuildValues, AddressesDeriveFromTheMakerHost) {
  EXPECT_EQ(config::maker_host(), "nuvro.example");
  EXPECT_EQ(config::pos_url(), "https://nuvro.example/restaurant-pos");
  EXPECT_EQ(config::update_endpoint(), "https://nuvro.example/docs/pos/latest.json");
  EXPECT_EQ(config::maker_origin_pattern(), "https://nuvro.example/*");
  EXPECT_EQ(config::maker_subdomain_pattern(), "https://*.nuvro.example/*");
  // Given a host, the origin pattern is built around that host instead.
  EXPECT_EQ(config::maker_origin_pattern("pos.test"), "https://pos.test/*");
}

TEST(BuildValues, ViewsStayTheSameAcrossCalls) {
  // The same data pointer on every call shows the views refer to lasting storage, not to a fresh
  // string each time.
  EXPECT_EQ(config::pos_url().data(), config::pos_url().data());
  EXPECT_EQ(config::update_endpoint().data(), config::update_endpoint().data());
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits on '\n' and drops the separators. A last line without '\n' is kept, a trailing '\n' adds
// no empty line, and any '\r' stays in the line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The buffer is as large as the input, which is enough because Base64 always decodes to fewer
// bytes. Any decoding failure returns an empty vector, and an empty text also yields one, so
// callers treat empty as failure.
std::vector<unsigned char> base64_decode(std::string_view text, int variant) {
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, variant) != 0) {
    return {};
  }
  bytes.resize(length);
  return bytes;
}

TEST(BuildValues, UpdateKeyIsUnpaddedBase64OfTheMinisignPublicKeyFile) {
  const std::string_view key = config::update_pubkey();
  // 152 unpadded Base64 characters carry 152 * 6 / 8 = 114 bytes.
  ASSERT_EQ(key.size(), 152u);
  EXPECT_EQ(
      key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
      std::string_view::npos);

  const auto decoded = base64_decode(key, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  ASSERT_FALSE(decoded.empty()) << "not canonical Base64";
  const std::string file(decoded.begin(), decoded.end());
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 2u) << file;
  EXPECT_TRUE(lines[0].starts_with("untrusted comment: ")) << lines[0];

  const auto repository_lines = lines_of(read_text(NUVRO_SOURCE_DIR "/keys/update-signing.pub"));
  ASSERT_EQ(repository_lines.size(), 2u);
  EXPECT_EQ(lines[1], repository_lines[1]);

  // The key line: "Ed", the 8-byte key id and the 32-byte Ed25519 public key.
  const auto key_line = base64_decode(lines[1], sodium_base64_VARIANT_ORIGINAL);
  ASSERT_EQ(key_line.size(), 42u);
  EXPECT_EQ(key_line[0], 'E');
  EXPECT_EQ(key_line[1], 'd');
  // minisign shows the little-endian key id in upper-case hex at the end of the comment.
  std::string key_id;
  // Bytes 2 to 9 hold the key id little-endian. Reading from 9 down to 2 produces the most
  // significant byte first, two upper-case hex digits per byte.
  for (int i = 9; i >= 2; --i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    key_id += kHex[key_line[i] >> 4];
    key_id += kHex[key_line[i] & 15];
  }
  EXPECT_TRUE(lines[0].ends_with("public key: " + key_id)) << lines[0];
}

}  // namespace
