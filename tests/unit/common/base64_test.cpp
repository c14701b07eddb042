/*
 * Table-driven checks of common::decode_base64. Valid text must give its exact bytes, and invalid
 * text must fail with an error that names the fault and its offset. The cases cover lengths that
 * are not a multiple of 4, misplaced padding, a last symbol whose unused bits are not zero, and
 * bytes outside the standard alphabet such as whitespace, URL-safe symbols and multibyte
 * characters.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty fault means the text must decode to bytes. Otherwise the decode must fail with exactly
// that message.
struct Case {
  std::string text;
  std::string bytes;  // when it decodes
  std::string fault;  // when it does not
};

// Only the input text is printed, so a failure shows which case it came from.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class Base64Decoding : public testing::TestWithParam<Case> {};

TEST_P(Base64Decoding, GivesTheBytesOrNamesTheFaultAndItsPlace) {
  const Case& c = GetParam();
  const auto decoded = common::decode_base64(c.text);
  if (c.fault.empty()) {
    // On an unexpected failure, the decoder's own error text is shown.
    ASSERT_TRUE(decoded) << decoded.error();
    // The decoded bytes are copied into a string so that they can be compared with the expected
    // bytes.
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
  } else {
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.fault);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decoding,
    testing::Values(
        Case{"", "", ""}, Case{"QUJD", "ABC", ""}, Case{"QUI=", "AB", ""}, Case{"QQ==", "A", ""},
        Case{"//79", "\xff\xfe\xfd", ""},
        Case{"QQ", "", "invalid Base64 length 2 (not a multiple of 4)"},
        Case{"QUJDR", "", "invalid Base64 length 5 (not a multiple of 4)"},
        Case{"QR==", "", "invalid last Base64 symbol at offset 1 (its unused bits are not zero)"},
        Case{"QUJ=", "", "invalid last Base64 symbol at offset 2 (its unused bits are not zero)"},
        Case{"====", "", "invalid Base64 padding at offset 0"},
        Case{"Q===", "", "invalid Base64 padding at offset 1"},
        Case{"QQ=A", "", "invalid Base64 padding at offset 2"},
        Case{"QQ==QQ==", "", "invalid Base64 padding at offset 2"},
        Case{"QQ==\nQQ==", "", "invalid Base64 byte 0x0a at offset 4"},
        Case{"QU-_", "", "invalid Base64 byte 0x2d ('-') at offset 2"},
        Case{"QQ=\xc3\xa9", "", "invalid Base64 byte 0xc3 at offset 3"},
        Case{" QQ==", "", "invalid Base64 byte 0x20 at offset 0"}));

}  // namespace
