/*
 * Tests the Windows wide-string conversions in both directions. The first suite sends UTF-16
 * strings, including unpaired surrogates, through from_wide. It checks the exact bytes, whether
 * they pass common::is_valid_utf8, and that to_wide restores the original. The second suite checks
 * which replacement characters to_wide emits for malformed UTF-8.
 */
#include "platform/win32/wide_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "support/case_print.h"

namespace {

using platform::win32::from_wide;
using platform::win32::to_wide;

// valid_unicode is false for each case holding an unpaired or misordered surrogate.
struct WideCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
  bool valid_unicode;
};

// Lets gtest show a failing case by its UTF-8 bytes and validity instead of the raw struct.
void PrintTo(const WideCase& c, std::ostream* os) {
  test_support::print_fields(os, "utf8", test_support::literal(c.utf8), "valid",
                             c.valid_unicode ? "yes" : "no");
}

class WideText : public testing::TestWithParam<WideCase> {};

TEST_P(WideText, ComesBackAsUtf8AndGoesBackUnchanged) {
  const auto& c = GetParam();
  EXPECT_EQ(from_wide(c.wide), c.utf8);
  // Unpaired surrogates still produce three bytes each, so this checks that they are flagged as
  // invalid rather than dropped.
  EXPECT_EQ(common::is_valid_utf8(from_wide(c.wide)), c.valid_unicode);
  // The round trip must hold even for the invalid cases, so lone surrogates survive narrowing and
  // widening.
  EXPECT_EQ(to_wide(from_wide(c.wide)), c.wide);
}

// The Nul case builds both strings with explicit lengths so the embedded zero is kept and must be
// converted. The lambda names each instantiation after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideText,
    testing::Values(
        WideCase{"Empty", L"", "", true},
        WideCase{"Ascii", L"C:\\Users\\caja 1", "C:\\Users\\caja 1", true},
        WideCase{"TwoByteLetters", L"Jos\u00e9 Mu\u00f1oz", "Jos\xC3\xA9 Mu\xC3\xB1oz", true},
        WideCase{"ThreeByteLetter", L"\u20ac", "\xE2\x82\xAC", true},
        WideCase{"SurrogatePair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},
                 "\xF0\x9F\x98\x80", true},
        WideCase{"LoneHighSurrogate", std::wstring{L'a', wchar_t(0xD800), L'b'},
                 "a\xED\xA0\x80"
                 "b",
                 false},
        WideCase{"LoneLowSurrogate", std::wstring{wchar_t(0xDC00)}, "\xED\xB0\x80", false},
        WideCase{"HighSurrogateAtTheEnd", std::wstring{L'x', wchar_t(0xDBFF)}, "x\xED\xAF\xBF",
                 false},
        WideCase{"PairInTheWrongOrder", std::wstring{wchar_t(0xDC00), wchar_t(0xD800)},
                 "\xED\xB0\x80\xED\xA0\x80", false},
        WideCase{"Nul", std::wstring(L"a\0b", 3), std::string("a\0b", 3), true}),
    [](const auto& info) { return std::string(info.param.name); });

// No round trip is checked here, since the malformed bytes cannot come back.
struct NarrowCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

void PrintTo(const NarrowCase& c, std::ostream* os) {
  test_support::print_fields(os, "utf8", test_support::literal(c.utf8));
}

class IllFormedUtf8 : public testing::TestWithParam<NarrowCase> {};

// In every case here, each bad byte yields its own U+FFFD. The two-byte cut-short sequence gives
// two, and the four-byte value beyond the last code point gives four.
TEST_P(IllFormedUtf8, BecomesTheReplacementCharacter) {
  EXPECT_EQ(to_wide(GetParam().utf8), GetParam().wide);
}

// Literals are split after a hex escape so that a following hex-digit letter such as b is not
// absorbed into the escape.
INSTANTIATE_TEST_SUITE_P(Cases, IllFormedUtf8,
                         testing::Values(NarrowCase{"StrayContinuation",
                                                    "a\x80"
                                                    "b",
                                                    L"a\uFFFDb"},
                                         NarrowCase{"InvalidByte", "\xFF", L"\uFFFD"},
                                         NarrowCase{"CutShortSequence", "\xE2\x82",
                                                    L"\uFFFD\uFFFD"},
                                         NarrowCase{"Overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
                                         NarrowCase{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80",
                                                    L"\uFFFD\uFFFD\uFFFD\uFFFD"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
