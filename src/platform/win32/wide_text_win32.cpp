/*
 * Converts between UTF-16 and UTF-8 without losing units that are not valid UTF-16. from_wide
 * joins each high and low surrogate pair into one code point and writes any other unit, a lone
 * surrogate included, as its own UTF-8 form. to_wide decodes with common::decode_utf8 and, where
 * that reports ill-formed bytes, takes a three-byte surrogate form back to its unit before falling
 * back to U+FFFD.
 */
#include "platform/win32/wide_text.h"

#include <cstdint>

#include "common/text.h"

namespace platform::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
  } else {
    c -= 0x10000;
    // The 20 bits left after subtracting 0x10000 split into a high 10 and a low 10.
    out += static_cast<wchar_t>(0xD800 | (c >> 10));
    out += static_cast<wchar_t>(0xDC00 | (c & 0x3FF));
  }
}

// The surrogate whose three-byte form starts `text`, or 0.
char32_t encoded_surrogate(std::string_view text) {
  if (text.size() < 3) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  const auto b1 = static_cast<unsigned char>(text[1]);
  const auto b2 = static_cast<unsigned char>(text[2]);
  // A second byte of A0..BF limits the result to 0xD800..0xDFFF, so 0 can never be a real answer.
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  // For example, ED A0 80 gives 0xD000 | (0x20 << 6) | 0, which is 0xD800.
  return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

}  // namespace

std::string from_wide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(wide[i]));
    // A high surrogate in the last unit has no partner and takes the lone path.
    if (is_high_surrogate(unit) && i + 1 < wide.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(wide[i + 1]));
      if (is_low_surrogate(next)) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, unit);  // a lone surrogate keeps its own three-byte form
  }
  return out;
}

std::wstring to_wide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const common::Utf8Char c = common::decode_utf8(utf8);
    if (c.well_formed) {
      append_utf16(out, c.code_point);
      utf8.remove_prefix(c.length);
    } else if (const char32_t surrogate = encoded_surrogate(utf8); surrogate != 0) {
      out += static_cast<wchar_t>(surrogate);
      utf8.remove_prefix(3);
    } else {
      out += static_cast<wchar_t>(kReplacement);
      // Only one byte is skipped, so the next byte is decoded afresh.
      utf8.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace platform::win32
