#pragma once
// Small text helpers shared by every layer. Texts are UTF-8 in std::string(_view).

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes; 0 only for the empty text
  bool well_formed = false;
};

// The character at the start of `text`. Where the bytes there are not well-formed UTF-8 (a
// stray or cut-short sequence, an overlong form, a surrogate, a value beyond U+10FFFF), the
// first byte stands alone as a character of its own: length 1, the byte's value as its code
// point, so that a reader stepping through any text always makes progress.
Utf8Char decode_utf8(std::string_view text);

// The text without the characters of the Unicode White_Space property at either end. Bytes
// that are not valid UTF-8 are not white space: trimming stops at them.
std::string_view trim_unicode_whitespace(std::string_view utf8);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// "%XY" becomes the byte XY (hex digits of either case); a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view text);

// The value of a hex digit of either case, or -1.
int hex_digit_value(char c);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement for each maximal
// part of a sequence that could have begun a well-formed one (the W3C/Unicode practice).
std::string to_valid_utf8(std::string_view bytes);

// Replaces every occurrence of `from` (not empty) by `to`, left to right; text that `to` brings
// in is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace common
