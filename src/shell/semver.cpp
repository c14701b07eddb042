/*
 * Parses, prints and orders semantic versions. parse_semver walks one string_view from front to
 * back: take_number and take_dot consume the three numbers and their dots, then take_identifiers
 * consumes an optional pre-release list after '-' and a build list after '+', and any text left
 * over is an error named after the last part read. Every failure text is built from a Position, so
 * each message names the part being parsed. compare_semver orders the numbers first, then the
 * pre-release and build lists through compare_lists, which ranks them identifier by identifier.
 */
#include "shell/semver.h"

#include <algorithm>

#include "common/debug_text.h"

namespace shell {
namespace {

// Which part of the version is being read; position_name turns it into the words used in every
// failure message.
enum class Position { Major, Minor, Patch, Pre, Build };

std::string_view position_name(Position position) {
  switch (position) {
    case Position::Major:
      return "major version number";
    case Position::Minor:
      return "minor version number";
    case Position::Patch:
      return "patch version number";
    case Position::Pre:
      return "pre-release identifier";
    case Position::Build:
      return "build metadata";
  }
  return {};
}

constexpr std::string_view kEmpty = "empty string, expected a semver version";

std::string unexpected_end(Position at) {
  return "unexpected end of input while parsing " + std::string(position_name(at));
}
std::string unexpected_char(Position at, std::string_view rest) {
  return "unexpected character " + common::debug_quoted_char(rest) + " while parsing " +
         std::string(position_name(at));
}
std::string unexpected_char_after(Position at, std::string_view rest) {
  return "unexpected character " + common::debug_quoted_char(rest) + " after " +
         std::string(position_name(at));
}
std::string leading_zero(Position at) {
  return "invalid leading zero in " + std::string(position_name(at));
}
std::string empty_segment(Position at) {
  return "empty identifier segment in " + std::string(position_name(at));
}
std::string overflow(Position at) {
  return "value of " + std::string(position_name(at)) + " exceeds u64::MAX";
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter_or_hyphen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_digit);
}

// A numeric part, consumed from the front of `text`.
common::Result<std::uint64_t> take_number(std::string_view& text, Position at) {
  std::size_t length = 0;
  std::uint64_t value = 0;
  while (length < text.size() && is_digit(text[length])) {
    // A digit after a leading zero is refused: for "01" the first pass leaves value 0 with length
    // 1, so the second digit fails, while a lone "0" passes because the loop ends first.
    if (value == 0 && length > 0) return common::fail(leading_zero(at));
    const auto digit = static_cast<std::uint64_t>(text[length] - '0');
    // Checked before multiplying, since value * 10 + digit fits only while value <= (UINT64_MAX -
    // digit) / 10; "18446744073709551616" fails on its last digit, while "18446744073709551615"
    // still fits.
    if (value > (UINT64_MAX - digit) / 10) return common::fail(overflow(at));
    value = value * 10 + digit;
    ++length;
  }
  // No digit was found: an empty rest reports the end of input and anything else reports the
  // character found, so "1.x.0" fails on an unexpected 'x' while parsing the minor version number.
  if (length == 0) {
    return common::fail(text.empty() ? unexpected_end(at) : unexpected_char(at, text));
  }
  text.remove_prefix(length);
  return value;
}

// The dot after a number is required, so "1.2" fails with an unexpected end after the minor
// version number, and "1.2-3" fails with an unexpected '-' after it.
common::Result<void> take_dot(std::string_view& text, Position after) {
  if (text.empty()) return common::fail(unexpected_end(after));
  if (text.front() != '.') return common::fail(unexpected_char_after(after, text));
  text.remove_prefix(1);
  return {};
}

// Dot-separated identifiers, consumed from the front of `text` up to the first character that
// cannot belong to one; what follows is the caller's to judge.
common::Result<std::vector<std::string>> take_identifiers(std::string_view& text, Position at) {
  std::vector<std::string> identifiers;
  for (;;) {
    std::size_t length = 0;
    bool has_non_digit = false;
    // Only letters, digits and hyphens belong to a segment; the first other character ends it, so
    // "a+b" stops at '+'.
    while (length < text.size() && (is_digit(text[length]) || is_letter_or_hyphen(text[length]))) {
      has_non_digit |= !is_digit(text[length]);
      ++length;
    }
    // Zero length means an empty segment, as in "1.0.0-", "1.0.0-a..b" or "1.0.0-a.", because
    // after every dot the loop reads one more segment.
    if (length == 0) return common::fail(empty_segment(at));
    // Only pre-release identifiers made wholly of digits refuse leading zeros: "-01" fails, while
    // "-0a", "-0" and "+01" pass.
    if (at == Position::Pre && length > 1 && !has_non_digit && text.front() == '0') {
      return common::fail(leading_zero(at));
    }
    identifiers.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
    // Anything other than a dot ends the list and is left in `text` for parse_semver to judge.
    if (text.empty() || text.front() != '.') return identifiers;
    text.remove_prefix(1);
  }
}

// Identifiers of digits only compare by value, whatever their length.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Strips leading zeros; an all-zero identifier becomes empty, so "000" and "0" both have value
  // zero.
  const auto significant = [](std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
  };
  const std::string_view x = significant(a), y = significant(b);
  // With the zeros stripped, a longer run of digits is the larger value ("10" > "9"), and equal
  // lengths compare digit by digit, so identifiers of any length compare without converting them
  // to integers.
  if (x.size() != y.size()) return x.size() <=> y.size();
  return x.compare(y) <=> 0;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  return a.compare(b) <=> 0;  // char_traits<char> compares as unsigned bytes
}

// Identifiers of digits only rank below the others. Where leading zeros are allowed (build
// metadata), more of them rank higher at equal value.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a), b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // At equal value the longer text ranks higher, e.g. "1" < "01".
    if (auto by_value = compare_numeric(a, b); by_value != 0) return by_value;
    return a.size() <=> b.size();
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_bytes(a, b);
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  // Pairs are compared up to the shorter list; when they are all equal, the longer list ranks
  // higher, so "alpha" < "alpha.1".
  const std::size_t common_length = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common_length; ++i) {
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  return a.size() <=> b.size();
}

}  // namespace

common::Result<SemVer> parse_semver(std::string_view text) {
  // Empty input gets its own text instead of an unexpected-end message for the major number.
  if (text.empty()) return common::fail(std::string(kEmpty));
  SemVer version;
  auto major = take_number(text, Position::Major);
  if (!major) return common::fail(std::move(major).error());
  if (auto dot = take_dot(text, Position::Major); !dot) return common::fail(std::move(dot).error());
  auto minor = take_number(text, Position::Minor);
  if (!minor) return common::fail(std::move(minor).error());
  if (auto dot = take_dot(text, Position::Minor); !dot) return common::fail(std::move(dot).error());
  auto patch = take_number(text, Position::Patch);
  if (!patch) return common::fail(std::move(patch).error());
  // The version's numbers are written only after all three have parsed.
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  // `last` names the part after which leftover text is reported: "1.0.0 x" fails after the patch
  // version number, "1.0.0-a b" after the pre-release identifier.
  Position last = Position::Patch;
  // The tails are tried in this order, so '-' starts a pre-release only directly after the patch
  // number; after '+' a hyphen is part of a build identifier, as in "1.0.0+b-c" with build
  // ["b-c"].
  const struct {
    char sign;
    Position position;
    std::vector<std::string>* identifiers;
  } tails[] = {{'-', Position::Pre, &version.pre}, {'+', Position::Build, &version.build}};
  for (const auto& tail : tails) {
    if (text.empty() || text.front() != tail.sign) continue;
    text.remove_prefix(1);
    last = tail.position;
    auto identifiers = take_identifiers(text, last);
    if (!identifiers) return common::fail(std::move(identifiers).error());
    *tail.identifiers = std::move(identifiers).value();
  }
  if (!text.empty()) return common::fail(unexpected_char_after(last, text));
  return version;
}

// Empty lists add nothing; otherwise the first identifier follows '-' or '+' and the others follow
// '.', which rebuilds "1.2.3-rc.1+x".
std::string semver_text(const SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  for (std::size_t i = 0; i < version.pre.size(); ++i) {
    text.append(i == 0 ? "-" : ".").append(version.pre[i]);
  }
  for (std::size_t i = 0; i < version.build.size(); ++i) {
    text.append(i == 0 ? "+" : ".").append(version.build[i]);
  }
  return text;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  // Major, then minor, then patch: the first that differs decides.
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Build lists only break a tie between equal pre-release lists; two empty build lists leave the
  // versions equal.
  if (auto order = compare_lists(a.pre, b.pre); order != 0) return order;
  return compare_lists(a.build, b.build);
}

}  // namespace shell
