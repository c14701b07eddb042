#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Accepted {
  const char* text;
  Bytes bytes;
};

TEST(DecodeBase64Strict, AcceptsCanonicalText) {
  const Accepted cases[] = {
      {"", {}},
      {"QUJD", {0x41, 0x42, 0x43}},
      {"QUI=", {0x41, 0x42}},
      {"QQ==", {0x41}},
      {"QUJDRA==", {0x41, 0x42, 0x43, 0x44}},
      {"AP8A/w==", {0x00, 0xFF, 0x00, 0xFF}},
      {"+/+/", {0xFB, 0xFF, 0xBF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = common::decode_base64_strict(c.text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(DecodeBase64Strict, RefusesEveryNonCanonicalForm) {
  const std::string refused[] = {
      "QQ",          // padding missing
      "QUI",         // padding missing
      "Q",           // not a group
      "QQ=",         // one pad short
      "QQ===",       // surplus pad
      "Q===",        // one character carries no byte
      "====",        // padding alone
      "QQ=A",        // pad inside the group
      "Q=QA",        // pad inside the group
      "QQ==QUJD",    // pad before the last group
      "QR==",        // unused bits set
      "QUJ=",        // unused bits set
      "QUJD\nQUJD",  // line break between groups
      "QU JD",       // space inside
      " QUJD",       // white space is the caller's to trim
      "QUJD-_==",    // URL-safe alphabet
      "QU-D",
      "QU_D",
      "QUJ\xC3\xA9",  // non-ASCII
      std::string("QU\0D", 4),
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(common::decode_base64_strict(text).has_value());
  }
}

TEST(DecodeBase64Strict, EveryByteValueRoundTrips) {
  // "AAECAwQF..." built independently: each 3-byte group of 0..255 encoded by hand.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group =
        (bytes[i] << 16) | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  auto decoded = common::decode_base64_strict(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, bytes);
}

}  // namespace
