#pragma once
// Base64 in the standard alphabet (RFC 4648, section 4), read strictly: canonical padding, no
// characters outside the alphabet anywhere, unused bits of the last character zero.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace common {

// The decoded bytes, or nothing when the text is not canonical base64. The empty text gives no
// bytes.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace common
