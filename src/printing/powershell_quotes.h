#pragma once
// PowerShell's single-quoted literals, written by the till and read back by our stand-in. A
// literal ends at any of five quotation marks: the apostrophe U+0027 and the typographic U+2018,
// U+2019, U+201A and U+201B. Two of them in a row, in any mix, stand for the second one.

#include <string>
#include <string_view>

namespace printing {

// The text as the content of a single-quoted literal: each of the five marks written twice, so
// that PowerShell reads every pair back as that one mark; every other character as it is.
std::string escape_single_quotes(std::string_view text);

// Reads a literal's content from `rest`, which begins just after its opening mark, the way
// PowerShell reads it. On success `rest` begins at the closing mark. False when no mark ends it.
bool read_single_quoted(std::string_view& rest, std::string& content);

}  // namespace printing
