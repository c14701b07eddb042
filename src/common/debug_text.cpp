#include "common/debug_text.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace common {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code;
  std::size_t length;
};

// The view must not be empty, since byte(0) is read unchecked. These all give U+FFFD with length
// 1, so the caller moves on by one byte: lead bytes C0, C1 and F5..FF, a missing or wrong
// continuation byte, an overlong form, a surrogate, and a value past U+10FFFF.
Decoded decode(std::string_view utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (utf8.size() < length) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {kReplacement, 1};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {code, length};
}

// Separators, controls, format characters, unassigned and private-use code points do not
// print; neither do combining marks, which would fuse with the character before them.
bool prints(char32_t code) {
  if (code == ' ') return true;
  if (code < 0x80) return code > 0x20 && code < 0x7F;
  switch (u_charType(static_cast<UChar32>(code))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return !u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_GRAPHEME_EXTEND);
  }
}

void append_hex(std::string& out, char32_t code) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[code & 0xF];
    code >>= 4;
  } while (code != 0);
  out += "\\u{";
  while (n > 0) out.push_back(buffer[--n]);
  out.push_back('}');
}

void append_escaped(std::string& out, std::string_view utf8, const Decoded& c, char quote) {
  switch (c.code) {
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (c.code == static_cast<char32_t>(quote)) {
    out.push_back('\\');
    out.push_back(quote);
  } else if (c.code >= 0x80 && c.length == 1) {
    out += "\xEF\xBF\xBD";  // a stray byte: U+FFFD keeps the text valid UTF-8
  } else if (prints(c.code)) {
    out.append(utf8.substr(0, c.length));
  } else {
    append_hex(out, c.code);
  }
}

}  // namespace

std::size_t utf8_char_length(std::string_view utf8) {
  return decode(utf8).length;
}

std::string debug_quoted_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  while (!utf8.empty()) {
    const Decoded c = decode(utf8);
    append_escaped(out, utf8, c, '"');
    utf8.remove_prefix(c.length);
  }
  out.push_back('"');
  return out;
}

std::string debug_quoted_char(std::string_view utf8) {
  std::string out = "'";
  append_escaped(out, utf8, decode(utf8), '\'');
  out.push_back('\'');
  return out;
}

}  // namespace common
