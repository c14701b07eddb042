#pragma once
// How table-driven tests show their cases. GoogleTest dumps the bytes of a case type it cannot
// print, and CTest takes that dump (pointers included) into the test's name; a case printed
// with these helpers reads the same on every run.

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace test_support {

// A text as a quoted literal on one line: quotes and backslashes escaped, line breaks and tabs
// as \n, \r, \t, other control bytes and every byte above ASCII as \xNN, so that bytes that
// are not UTF-8 stay visible.
inline std::string literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

inline std::string literal(const std::string& text) {
  return literal(std::string_view(text));
}
inline std::string literal(const char* text) {
  return literal(std::string_view(text));
}
// An optional text: quoted, or the word unset.
inline std::string literal(const std::optional<std::string>& text) {
  return text ? literal(*text) : std::string("unset");
}

// Writes `label=value` pairs separated by commas: print_fields(os, "level", literal(level), ...).
inline void print_fields(std::ostream*) {}
template <class... Rest>
void print_fields(std::ostream* os, std::string_view label, const std::string& value,
                  const Rest&... rest) {
  *os << label << '=' << value;
  if constexpr (sizeof...(rest) > 0) *os << ", ";
  print_fields(os, rest...);
}

}  // namespace test_support
