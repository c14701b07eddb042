/*
 * Tests three helpers from common/text.h: decode_utf8, which reads one character from the front of
 * a text, trim_unicode_whitespace, and percent_decode. Each test walks a table of well-formed and
 * malformed inputs. For decoding, each result is also cross-checked against is_valid_utf8 on the
 * bytes it consumed.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/case_print.h"

namespace {

using test_support::literal;

// `what` labels the case in failure messages; the other fields are the expected decode result.
struct DecodeCase {
  const char* what;
  std::string text;
  char32_t code_point;
  std::size_t length;
  bool well_formed;
};

// A malformed start yields the first byte's value as code_point and a length of 1, so a caller can
// step over exactly one byte. For example, the overlong C0 80 gives 0xC0 with length 1, not a NUL.
TEST(DecodeUtf8, ReadsOneCharacterOrOneMalformedByte) {
  const DecodeCase cases[] = {
      {"ASCII", "a!", U'a', 1, true},
      {"NUL", std::string("\0x", 2), 0, 1, true},
      {"two bytes", "\xC3\xA9x", 0xE9, 2, true},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"stray continuation byte", "\x80" "a", 0x80, 1, false},
      {"overlong two bytes", "\xC0\x80", 0xC0, 1, false},
      {"overlong three bytes", "\xE0\x80\x80", 0xE0, 1, false},
      {"overlong four bytes", "\xF0\x80\x80\x80", 0xF0, 1, false},
      {"surrogate", "\xED\xA0\x80", 0xED, 1, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0xF4, 1, false},
      {"lead byte F5", "\xF5\x80\x80\x80", 0xF5, 1, false},
      {"cut short", "\xE2\x82", 0xE2, 1, false},
      {"continuation missing", "\xC3" "a", 0xC3, 1, false},
      {"lone FF", "\xFF", 0xFF, 1, false},
  };
  for (const DecodeCase& c : cases) {
    const common::Utf8Char read = common::decode_utf8(c.text);
    EXPECT_EQ(read.code_point, c.code_point) << c.what;
    EXPECT_EQ(read.length, c.length) << c.what;
    EXPECT_EQ(read.well_formed, c.well_formed) << c.what;
    // The consumed prefix must be valid UTF-8 exactly when decode_utf8 calls it well-formed.
    EXPECT_EQ(common::is_valid_utf8(c.text.substr(0, read.length)), c.well_formed) << c.what;
  }
  // An empty text consumes nothing.
  EXPECT_EQ(common::decode_utf8("").length, 0u);
}

// Only Unicode white space is trimmed from either end. A lone 0xA0 byte or a cut-short C2 lead is
// not a no-break space and stays, as does a zero width space.
TEST(TrimUnicodeWhitespace, StopsAtWhatIsNotWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t a b \r\n", "a b"},
      {"\xE3\x80\x80x\xC2\xA0", "x"},      // ideographic space, no-break space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is no white space
      {" \xA0", "\xA0"},                   // a stray byte is not a no-break space
      {"\xC2 ", "\xC2"},                   // nor is a cut-short sequence
      {"   ", ""},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(common::trim_unicode_whitespace(text), trimmed) << literal(text);
  }
}

// Only % followed by two hex digits, in either case, is decoded; any other % is kept as it is. The
// output is not scanned again, so "%2541" becomes "%41", and "%%41" keeps the first % and decodes
// the second.
TEST(PercentDecode, DecodesPairsOfHexDigitsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%2f%2F", "//"},
      {"%41", "A"},
      {"%00", std::string(1, '\0')},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // decoded once only
      {"", ""},
  };
  for (const auto& [text, decoded] : cases) {
    EXPECT_EQ(common::percent_decode(text), decoded) << literal(text);
  }
}

}  // namespace
