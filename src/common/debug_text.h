#pragma once
// Texts and characters quoted the way the updater's failure texts show them: between quotes,
// with backslash escapes for the quote, the backslash, tab, carriage return, line feed and
// \u{hex} for every other character that does not print.

#include <string>
#include <string_view>

namespace common {

// "text" with a backslash before every '"' and '\'.
std::string debug_quoted_text(std::string_view utf8);

// 'c' with a backslash before '\'' and '\'. The character is the first one of `utf8` (not
// empty); a byte that starts no valid UTF-8 sequence stands for U+FFFD.
std::string debug_quoted_char(std::string_view utf8);

// The byte length of the UTF-8 character at the start of `utf8` (not empty); 1 for a byte that
// starts no valid sequence.
std::size_t utf8_char_length(std::string_view utf8);

}  // namespace common
