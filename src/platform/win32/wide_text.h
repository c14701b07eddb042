#pragma once
// Texts cross into Win32 as UTF-16 and come back as UTF-8. Windows' strings need not be valid
// UTF-16: a surrogate without its partner comes back as its own three-byte form (ED A0..BF xx),
// which is not valid UTF-8, so a reader that wants Unicode text rejects it, and which goes back
// to the same surrogate, so a path or a variable passed on unread keeps every unit.

#include <string>
#include <string_view>

namespace platform::win32 {

std::string from_wide(std::wstring_view wide);

// Every well-formed character becomes its UTF-16 form and the three-byte form of a lone
// surrogate becomes that surrogate; any other ill-formed byte becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);

}  // namespace platform::win32
