#pragma once
// Small text helpers shared by every layer. Texts are UTF-8 in std::string(_view).

#include <string>
#include <string_view>

namespace common {

// The text without the characters of the Unicode White_Space property at either end. Bytes
// that are not valid UTF-8 are not white space: trimming stops at them.
std::string_view trim_unicode_whitespace(std::string_view utf8);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement for each maximal
// part of a sequence that could have begun a well-formed one (the W3C/Unicode practice).
std::string to_valid_utf8(std::string_view bytes);

// Replaces every occurrence of `from` (not empty) by `to`, left to right; text that `to` brings
// in is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace common
