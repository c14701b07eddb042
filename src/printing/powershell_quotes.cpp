/*
 * Writes and reads the content of PowerShell single-quoted literals, where quote_mark_length
 * recognises the apostrophe and the four typographic marks in UTF-8, and both directions double or
 * undouble them the same way.
 */
#include "printing/powershell_quotes.h"

namespace printing {
namespace {

// The length in UTF-8 of the quotation mark at `at`; 0 when none begins there.
std::size_t quote_mark_length(std::string_view text, std::size_t at) {
  if (text[at] == '\'') return 1;
  // U+2018 to U+201B are E2 80 98 to E2 80 9B.
  const std::string_view rest = text.substr(at);
  // Fewer than three bytes left cannot hold a typographic mark, which also keeps rest[2] in range.
  if (rest.size() < 3 || !rest.starts_with("\xE2\x80")) return 0;
  const auto last = static_cast<unsigned char>(rest[2]);
  return last >= 0x98 && last <= 0x9B ? 3 : 0;
}

}  // namespace

std::string escape_single_quotes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t mark = quote_mark_length(text, at);
    if (mark == 0) {
      escaped += text[at++];
      continue;
    }
    const std::string_view quote = text.substr(at, mark);
    escaped.append(quote).append(quote);
    at += mark;
  }
  return escaped;
}

bool read_single_quoted(std::string_view& rest, std::string& content) {
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t mark = quote_mark_length(rest, at);
    if (mark == 0) {
      content += rest[at++];
      continue;
    }
    const std::size_t next = at + mark;
    // A mark at the very end has nothing after it to pair with, so it closes the literal.
    const std::size_t second = next < rest.size() ? quote_mark_length(rest, next) : 0;
    if (second == 0) {
      rest.remove_prefix(at);
      return true;
    }
    // A pair keeps only its second mark, e.g. ’' gives '.
    content.append(rest.substr(next, second));
    at = next + second;
  }
  return false;
}

}  // namespace printing
