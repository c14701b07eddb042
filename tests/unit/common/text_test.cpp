/*
 * Checks to_valid_utf8: well-formed UTF-8, NUL included, passes through unchanged, and each
 * ill-formed part becomes one replacement character. A cut-off sequence counts as one part, while
 * overlong, surrogate and out-of-range forms give one replacement per byte.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ToValidUtf8, EachIllFormedPartBecomesOneReplacement) {
  // The replacement character's three UTF-8 bytes.
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"well-formed stays", "a\xC3\xA9\xE2\x80\x99\xF0\x9F\x98\x80\r\n",
       "a\xC3\xA9\xE2\x80\x99\xF0\x9F\x98\x80\r\n"},
      {"stray continuation", "a\x80z", "a" + R + "z"},
      {"lone lead byte", "\xC3", R},
      {"cut-off three-byte form", "\xE2\x80z", R + "z"},
      {"overlong", "\xC0\xAF", R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"invalid bytes", "\xFF\xFE", R + R},
      {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(common::to_valid_utf8(c.in), c.out) << c.what;
}

}  // namespace
