#pragma once
// JSON strings written byte for byte, for answers and files whose exact bytes matter.

#include <string>
#include <string_view>

namespace common {

// Appends the text as a JSON string: between double quotes, the quote and the backslash each
// after a backslash, 08 09 0A 0C 0D as \b \t \n \f \r, every other byte below 0x20 as \u00xx
// (lower-case hex); every other byte, 0x7F and non-ASCII included, unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace common
