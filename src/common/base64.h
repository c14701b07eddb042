#pragma once
// Strict Base64 of the standard alphabet (RFC 4648, section 4): canonical "=" padding, no line
// breaks or other characters, unused bits of the last symbol zero.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace common {

// The decoded bytes, or a text that names the fault and its offset in `text`.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace common
