#include "printing/name_list_form.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace printing {
namespace {

// Printable unless a control, format or separator character (the ordinary space aside), or a
// private-use, surrogate or unassigned code point.
bool is_printable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
      return false;
    case U_SPACE_SEPARATOR:
      return c == 0x20;
    default:
      return true;
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const int digit = (c >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out += kHex[digit];
      started = true;
    }
  }
  out += '}';
}

}  // namespace

void append_quoted_name(std::string& out, std::string_view name) {
  out += '"';
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) c = 0xFFFD;  // a byte that is not UTF-8 shows as the replacement character
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    // A character that extends the one before it would merge into the quote or the comma.
    if (!is_printable(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      append_code_point_escape(out, c);
    } else if (c == 0xFFFD && name.substr(start, at - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(name.substr(start, at - start));
    }
  }
  out += '"';
}

std::string name_list_form(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted_name(out, names[i]);
  }
  out += ']';
  return out;
}

}  // namespace printing
