#include "common/text.h"

#include <cstddef>

namespace common {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes the well-formed sequence at the start of text. Gives its length, or 0 when the bytes
// there are not well-formed UTF-8.
std::size_t decode(std::string_view text, char32_t& code_point) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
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
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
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

std::string_view trim_unicode_whitespace(std::string_view utf8) {
  std::size_t begin = 0;
  char32_t c;
  while (begin < utf8.size()) {
    const std::size_t length = decode(utf8.substr(begin), c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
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
    if (decode(utf8.substr(end - length, length), c) != length || !is_white_space(c)) break;
    end -= length;
  }
  return utf8.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view text) {
  char32_t c;
  while (!text.empty()) {
    const std::size_t length = decode(text, c);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  char32_t c;
  while (!bytes.empty()) {
    const std::size_t length = decode(bytes, c);
    if (length != 0) {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      continue;
    }
    out.append(kReplacement);
    bytes.remove_prefix(ill_formed_prefix_length(bytes));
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
