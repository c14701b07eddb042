#include "shell/wildcard_pattern.h"

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace shell {
namespace {

// Labels are UTF-8; "?" and a class stand for one code point, not one byte. A malformed byte
// reads as a code point of its own, so every input makes progress.
common::Utf8Char decode(std::string_view text, std::size_t at) {
  return common::decode_utf8(text.substr(at));
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// The class that opens at `open` (a "["): where it ends (just past its "]"), and whether `c`
// belongs to it. `end` is 0 when the class is not closed. A "]" right after "[" or "[!" is a
// member, and a "-" first or last stands for itself.
struct ClassMatch {
  std::size_t end = 0;
  bool member = false;
  bool valid_ranges = true;
};

ClassMatch match_class(std::string_view pattern, std::size_t open, std::uint32_t c) {
  ClassMatch result;
  std::size_t at = open + 1;
  bool negated = false;
  if (at < pattern.size() && pattern[at] == '!') {
    negated = true;
    ++at;
  }
  bool in_class = false;
  bool first = true;
  while (at < pattern.size()) {
    if (pattern[at] == ']' && !first) {
      result.end = at + 1;
      result.member = in_class != negated;
      return result;
    }
    first = false;
    const common::Utf8Char low = decode(pattern, at);
    at += low.length;
    common::Utf8Char high = low;
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      high = decode(pattern, at + 1);
      at += 1 + high.length;
      if (high.code_point < low.code_point) result.valid_ranges = false;
    }
    if (c >= low.code_point && c <= high.code_point) in_class = true;
  }
  return result;  // unclosed
}

}  // namespace

common::Result<WildcardPattern> WildcardPattern::compile(std::string_view text) {
  WildcardPattern pattern;
  pattern.text_.assign(text);
  pattern.literal_ = !has_wildcard(text);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '[') continue;
    const ClassMatch checked = match_class(text, at, 0);
    if (checked.end == 0) {
      return common::fail("unclosed \"[\" at " + std::to_string(at) + " in \"" + std::string(text) +
                          "\"");
    }
    if (!checked.valid_ranges) {
      return common::fail("a range runs backwards in the class at " + std::to_string(at) +
                          " in \"" + std::string(text) + "\"");
    }
    at = checked.end - 1;
  }
  return pattern;
}

bool WildcardPattern::matches(std::string_view label) const {
  if (literal_) return label == text_;
  const std::string_view pattern = text_;
  // The usual single-backtrack glob walk: on a mismatch, let the last "*" take one more code
  // point and try again from there. Linear in memory, no allocation.
  std::size_t p = 0;
  std::size_t l = 0;
  std::size_t star_p = std::string_view::npos;
  std::size_t star_l = 0;
  while (l < label.size()) {
    if (p < pattern.size()) {
      const char token = pattern[p];
      if (token == '*') {
        star_p = ++p;
        star_l = l;
        continue;
      }
      const common::Utf8Char c = decode(label, l);
      if (token == '?') {
        ++p;
        l += c.length;
        continue;
      }
      if (token == '[') {
        const ClassMatch cls = match_class(pattern, p, c.code_point);
        if (cls.end != 0 && cls.member) {
          p = cls.end;
          l += c.length;
          continue;
        }
      } else {
        const common::Utf8Char expected = decode(pattern, p);
        if (expected.code_point == c.code_point && expected.length == c.length) {
          p += expected.length;
          l += c.length;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos) return false;
    star_l += decode(label, star_l).length;
    l = star_l;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell
