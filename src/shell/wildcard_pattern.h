#pragma once
// Shell-style wildcard patterns over window and web-view labels: "*" any run, "?" any one
// character, "[...]" one character of a class ("[!...]" negated). Whole-label, case-sensitive.
// There are no escapes: "[*]" stands for a literal "*". A class that is never closed, or a range
// that runs backwards, is refused when compiling.

#include <string>
#include <string_view>

#include "common/result.h"

namespace shell {

class WildcardPattern {
 public:
  static common::Result<WildcardPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool literal_ = true;  // no wildcard character: plain comparison
};

}  // namespace shell
