#include "common/text.h"

#include <cstddef>

namespace common {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// How many bytes at the start of text (which is not well-formed there) one U+FFFD stands for:
// the lead byte and the continuation bytes that still fit a well-formed sequence after it.
std::size_t ill_formed_prefix_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t taken = 1;
  while (taken < length && taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[taken]);
    if (taken == 1 ? (byte < low || byte > high) : !is_continuation(byte)) break;
    ++taken;
  }
  return taken;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

Utf8Char decode_utf8(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  const Utf8Char alone{lead, 1, lead < 0x80};
  if (lead < 0x80) return alone;
  // Lead bytes C0, C1 and F5..FF never start a well-formed sequence.
  std::size_t length = 4;
  char32_t value = lead & 0x07;
  char32_t lowest = 0x10000;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    lowest = 0x800;
  } else if (lead < 0xF0 || lead > 0xF4) {
    return alone;
  }
  if (text.size() < length) return alone;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) return alone;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return alone;
  return {value, length, true};
}

std::string_view trim_unicode_whitespace(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const Utf8Char c = decode_utf8(utf8.substr(begin));
    if (!c.well_formed || !is_white_space(c.code_point)) break;
    begin += c.length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    // Step back to the lead byte of the last character, at most four bytes.
    std::size_t length = 1;
    while (length < 4 && end - length > begin &&
           is_continuation(static_cast<unsigned char>(utf8[end - length]))) {
      ++length;
    }
    // A shorter well-formed sequence there would leave stray continuation bytes behind it.
    const Utf8Char c = decode_utf8(utf8.substr(end - length, length));
    if (!c.well_formed || c.length != length || !is_white_space(c.code_point)) break;
    end -= length;
  }
  return utf8.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Char c = decode_utf8(text);
    if (!c.well_formed) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Char c = decode_utf8(bytes);
    if (c.well_formed) {
      out.append(bytes.substr(0, c.length));
      bytes.remove_prefix(c.length);
      continue;
    }
    out.append(kReplacement);
    bytes.remove_prefix(ill_formed_prefix_length(bytes));
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace common
