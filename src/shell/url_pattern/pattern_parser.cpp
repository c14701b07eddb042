// A component's pattern string as a part list, and the part list's normalised pattern string.

#include <optional>
#include <string>
#include <utility>

#include "shell/url_pattern/internal.h"

namespace shell::url_pattern_internal {
namespace {

// Puts a backslash before regular expression syntax characters; only the delimiter passes through
// here, so '.' becomes "[^\.]+?" in segment_wildcard_regexp.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// Reads tokens left to right into parts. Fixed text gathers in pending_fixed_value_ and is encoded
// as one FixedText part when a group follows or at End. The first error stops parsing and is
// returned in place of the parts.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, Options options, Encoder encode)
      : tokens_(std::move(tokens)),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)),
        options_(options) {}

  common::Result<std::vector<Part>> run() {
    while (index_ < tokens_.size() && error_.empty()) step();
    if (!error_.empty()) return common::fail(std::move(error_));
    return std::move(parts_);
  }

 private:
  // Tried in order: an optional Char followed by a name, a regexp or "*"; a plain or escaped
  // character; a "{...}" group; and finally End. A Char consumed without a group after it is taken
  // as fixed text below.
  void step() {
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard) {
      std::string prefix = char_token ? std::string(char_token->value) : std::string();
      // Only the options' prefix character stays as the group's prefix. In "a:id" the "a" joins
      // the fixed text, while in pathname "/:id" the "/" becomes the group's prefix.
      if (!prefix.empty() && !(options_.prefix && prefix == std::string(1, options_.prefix))) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      // Flushing first keeps the parts in text order before the group is added.
      if (!maybe_add_part_from_pending_fixed_value()) return;
      const Token* modifier_token = try_consume_modifier();
      add_part(prefix, name_token, regexp_or_wildcard, "", modifier_token);
      return;
    }
    const Token* fixed_token = char_token ? char_token : try_consume(TokenType::EscapedChar);
    if (fixed_token) {
      pending_fixed_value_ += fixed_token->value;
      return;
    }
    if (const Token* open = try_consume(TokenType::Open)) {
      std::string prefix = consume_text();
      name_token = try_consume(TokenType::Name);
      regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      std::string suffix = consume_text();
      if (!try_consume(TokenType::Close)) {
        error_ = "\"{\" at " + std::to_string(open->index) + " is not closed by \"}\"";
        return;
      }
      const Token* modifier_token = try_consume_modifier();
      add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token);
      return;
    }
    // Anything else is an error after the flush: "a?" leaves "?" as an OtherModifier that no
    // branch takes, and it is reported as unexpected. After End is consumed, index_ reaches the
    // end and run() stops.
    if (!maybe_add_part_from_pending_fixed_value()) return;
    if (!try_consume(TokenType::End)) {
      const Token& token = tokens_[index_];
      error_ = "unexpected " + quoted(token.value) + " at " + std::to_string(token.index);
    }
  }

  // Returns a pointer into tokens_, which stays valid because tokens_ never changes after
  // construction.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::OtherModifier)) return token;
    return try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    // "*" counts as a wildcard only without a name. After a name it is left for
    // try_consume_modifier, so ":id*" is a segment group with ZeroOrMore.
    if (!name_token && !token) token = try_consume(TokenType::Asterisk);
    return token;
  }
  // An escaped character token holds just the character after the backslash, so escapes end up as
  // literal text here.
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::Char);
      if (!token) token = try_consume(TokenType::EscapedChar);
      if (!token) return result;
      result += token->value;
    }
  }

  // On failure it stores the error for run() and returns nullopt; every caller returns at once.
  std::optional<std::string> encode(std::string_view text) {
    auto encoded = encode_(text);
    if (!encoded) {
      error_ = std::move(encoded).error();
      return std::nullopt;
    }
    return std::move(encoded).value();
  }

  // The pending text is cleared even when encoding fails; parsing stops then anyway.
  bool maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return true;
    auto encoded = encode(pending_fixed_value_);
    pending_fixed_value_.clear();
    if (!encoded) return false;
    Part part;
    part.type = Part::Type::FixedText;
    part.value = std::move(*encoded);
    parts_.push_back(std::move(part));
    return true;
  }

  void add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Part::Modifier modifier = Part::Modifier::None;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Part::Modifier::Optional;
      if (modifier_token->value == "*") modifier = Part::Modifier::ZeroOrMore;
      if (modifier_token->value == "+") modifier = Part::Modifier::OneOrMore;
    }
    // The suffix is always empty here because the first consume_text took all the text, so "a{b}c"
    // becomes the single fixed part "abc".
    if (!name_token && !regexp_or_wildcard && modifier == Part::Modifier::None) {
      pending_fixed_value_ += prefix;  // a plain "{text}" joins the text around it
      return;
    }
    if (!maybe_add_part_from_pending_fixed_value()) return;
    // "{abc}?" becomes fixed text with a modifier, while "{}?" adds nothing.
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return;
      auto encoded = encode(prefix);
      if (!encoded) return;
      Part part;
      part.type = Part::Type::FixedText;
      part.value = std::move(*encoded);
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return;
    }
    std::string regexp_value;
    // A name alone means a segment wildcard and "*" a full one. A "(...)" group is accepted only
    // when its raw text is spelled exactly like one of the two, such as "(.*)", or "([^\/]+?)" in
    // a pathname.
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    Part part;
    if (regexp_value == segment_wildcard_regexp_) {
      part.type = Part::Type::SegmentWildcard;
    } else if (regexp_value == kFullWildcardRegexp) {
      part.type = Part::Type::FullWildcard;
    } else {
      // Matching runs on the main thread for every page call and must not allocate; a general
      // regular expression engine is more than the product's patterns need.
      error_ = "regular expression groups are not supported: (" + regexp_value + ")";
      return;
    }
    if (name_token) {
      part.name = name_token->value;
    } else {
      // Unnamed groups are numbered 0, 1, 2 … in order; generate_pattern_string relies on numeric
      // names starting with a digit.
      part.name = std::to_string(next_numeric_name_++);
    }
    for (const Part& existing : parts_) {
      if (existing.name == part.name) {
        error_ = "duplicate group name " + quoted(part.name);
        return;
      }
    }
    // Prefix and suffix are encoded separately, each as its own piece of fixed text.
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return;
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return;
    part.modifier = modifier;
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts_.push_back(std::move(part));
  }

  std::vector<Token> tokens_;
  Encoder encode_;
  std::string segment_wildcard_regexp_;
  Options options_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
  std::string error_;
};

// Puts a backslash before pattern syntax characters so the generated source reads back as the same
// fixed text.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string_view modifier_text(Part::Modifier modifier) {
  switch (modifier) {
    case Part::Modifier::ZeroOrMore:
      return "*";
    case Part::Modifier::Optional:
      return "?";
    case Part::Modifier::OneOrMore:
      return "+";
    case Part::Modifier::None:
      break;
  }
  return "";
}

// Used to test whether text after a name would read as more of that name.
std::string_view first_code_point(std::string_view text) {
  return text.empty() ? text : text.substr(0, code_point_length(text, 0));
}

}  // namespace

// Gives "[^\/]+?" for the pathname delimiter and "[^]+?" with no delimiter. The parser classifies
// groups by comparing them with this exact string.
std::string segment_wildcard_regexp(Options options) {
  std::string result = "[^";
  if (options.delimiter) result += escape_regexp_string(std::string_view(&options.delimiter, 1));
  result += "]+?";
  return result;
}

common::Result<std::vector<Part>> parse_pattern_string(std::vector<Token> tokens, Options options,
                                                       Encoder encode) {
  return PatternParser(std::move(tokens), options, encode).run();
}
// Writes each part back in pattern syntax, with braces only where the text would otherwise read
// back differently.
std::string generate_pattern_string(const std::vector<Part>& parts, Options options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == Part::Type::FixedText) {
      if (part.modifier == Part::Modifier::None) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result.append("{").append(escape_pattern_string(part.value)).append("}");
      result += modifier_text(part.modifier);
      continue;
    }
    // A name starting with a digit is one the parser assigned to an unnamed group.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    const bool prefix_is_the_options_prefix =
        options.prefix && part.prefix == std::string(1, options.prefix);
    // A suffix, or a prefix other than the options' prefix, can only be written inside braces, as
    // in "{a:id}".
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_the_options_prefix);
    // An unbraced ":id" followed by fixed text such as "x" would read back as the name "idx".
    // Followed by an unnamed group's "(...)", it would read back as that group's regexp. Braces
    // separate them in both cases.
    if (!needs_grouping && custom_name && part.type == Part::Type::SegmentWildcard &&
        part.modifier == Part::Modifier::None && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == Part::Type::FixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // Fixed text ending in the options' prefix, followed by a group without a prefix, would read
    // back with that character as the group's prefix, so braces keep them apart.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == Part::Type::FixedText && options.prefix && !previous->value.empty() &&
        previous->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (custom_name) result.append(":").append(part.name);
    if (part.type == Part::Type::SegmentWildcard && !custom_name) {
      result.append("(").append(segment_wildcard_regexp(options)).append(")");
    } else if (part.type == Part::Type::FullWildcard) {
      // A bare "*" right after an unmodified, unbraced group without a prefix would read back as
      // that group's modifier, so "(.*)" is written instead; named full wildcards also use "(.*)"
      // after their name.
      if (!custom_name &&
          (!previous || previous->type == Part::Type::FixedText ||
           previous->modifier != Part::Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += '*';
      } else {
        result.append("(").append(kFullWildcardRegexp).append(")");
      }
    }
    // Letters are not escaped by escape_pattern_string, so a suffix starting with a name character
    // gets a backslash to end the name, giving "{:id\x}".
    if (part.type == Part::Type::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += '\\';
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += '}';
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace shell::url_pattern_internal
