#include "shell/url_pattern.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <optional>
#include <utility>

#include "common/text.h"

namespace shell {
namespace {

using Part = UrlPattern::Part;
using Step = UrlPattern::Step;
using Component = UrlPattern::Component;

// The automaton's state sets live on the stack while matching; this bounds a component's size.
constexpr std::size_t kMaxSteps = 2048;
constexpr std::size_t kSetWords = kMaxSteps / 64;

// ---- characters ---------------------------------------------------------------------------

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Byte length of the UTF-8 sequence at `at`; a malformed byte counts as one code point.
std::size_t code_point_length(std::string_view text, std::size_t at) {
  return common::decode_utf8(text.substr(at)).length;
}

// Group names follow JavaScript identifiers; only their ASCII letters are recognised here.
bool is_valid_name_code_point(std::string_view code_point, bool first) {
  if (code_point.size() != 1) return false;
  const char c = code_point[0];
  if (is_ascii_alpha(c) || c == '$' || c == '_') return true;
  return !first && is_ascii_digit(c);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text).append("\"");
  return out;
}

// ---- tokens -------------------------------------------------------------------------------

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar
};

struct Token {
  TokenType type = TokenType::InvalidChar;
  std::size_t index = 0;  // byte offset in the input
  std::string_view value;
};

enum class TokenizePolicy { Strict, Lenient };

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  common::Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get_next(index_);
      if (code_point_ == "*") {
        add_with_default_position_and_length(TokenType::Asterisk);
      } else if (code_point_ == "+" || code_point_ == "?") {
        add_with_default_position_and_length(TokenType::OtherModifier);
      } else if (code_point_ == "\\") {
        if (next_ == input_.size()) {
          if (!tokenizing_error(next_, index_, "\"\\\" at the end escapes nothing")) break;
          continue;
        }
        const std::size_t escaped_index = next_;
        get_next();
        add_with_default_length(TokenType::EscapedChar, next_, escaped_index);
      } else if (code_point_ == "{") {
        add_with_default_position_and_length(TokenType::Open);
      } else if (code_point_ == "}") {
        add_with_default_position_and_length(TokenType::Close);
      } else if (code_point_ == ":") {
        if (!name()) break;
      } else if (code_point_ == "(") {
        if (!regexp()) break;
      } else {
        add_with_default_position_and_length(TokenType::Char);
      }
    }
    if (!error_.empty()) return common::fail(std::move(error_));
    add_with_default_length(TokenType::End, index_, index_);
    return std::move(tokens_);
  }

 private:
  void get_next() {
    const std::size_t length = code_point_length(input_, next_);
    code_point_ = input_.substr(next_, length);
    next_ += length;
  }
  void seek_and_get_next(std::size_t at) {
    next_ = at;
    get_next();
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }
  void add_with_default_length(TokenType type, std::size_t next_position,
                               std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_with_default_position_and_length(TokenType type) {
    add_with_default_length(type, next_, index_);
  }
  // False when tokenizing stops here (strict policy).
  bool tokenizing_error(std::size_t next_position, std::size_t value_position, std::string reason) {
    if (policy_ == TokenizePolicy::Strict) {
      error_ = std::move(reason) + " (at " + std::to_string(index_) + ")";
      return false;
    }
    add_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  bool name() {
    std::size_t name_position = next_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next(name_position);
      if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
      name_position = next_;
    }
    if (name_position <= name_start) {
      return tokenizing_error(name_start, index_, "\":\" is not followed by a group name");
    }
    add_with_default_length(TokenType::Name, name_position, name_start);
    return true;
  }

  bool regexp() {
    static constexpr const char* kMalformed = "malformed or unclosed \"(\" group";
    int depth = 1;
    std::size_t regexp_position = next_;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < input_.size()) {
      seek_and_get_next(regexp_position);
      if (!is_ascii(code_point_) || (regexp_position == regexp_start && code_point_ == "?")) {
        error = true;
        break;
      }
      if (code_point_ == "\\") {
        if (next_ == input_.size()) {
          error = true;
          break;
        }
        get_next();
        if (!is_ascii(code_point_)) {
          error = true;
          break;
        }
        regexp_position = next_;
        continue;
      }
      if (code_point_ == ")") {
        if (--depth == 0) {
          regexp_position = next_;
          break;
        }
      } else if (code_point_ == "(") {
        ++depth;
        if (next_ == input_.size()) {
          error = true;
          break;
        }
        const std::size_t temporary_position = next_;
        get_next();
        if (code_point_ != "?") {
          error = true;
          break;
        }
        next_ = temporary_position;
      }
      regexp_position = next_;
    }
    if (error || depth != 0 || regexp_position - regexp_start - 1 == 0) {
      return tokenizing_error(regexp_start, index_, kMalformed);
    }
    add(TokenType::Regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_ = 0;
  std::string_view code_point_;
  std::string error_;
};

// ---- options ------------------------------------------------------------------------------

struct Options {
  char delimiter = 0;  // 0: none
  char prefix = 0;     // 0: none
};
constexpr Options kDefaultOptions{};
constexpr Options kHostnameOptions{'.', 0};
constexpr Options kPathnameOptions{'/', '/'};

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string segment_wildcard_regexp(Options options) {
  std::string result = "[^";
  if (options.delimiter) result += escape_regexp_string(std::string_view(&options.delimiter, 1));
  result += "]+?";
  return result;
}

constexpr std::string_view kFullWildcardRegexp = ".*";

// ---- canonicalisation of fixed text (the standard's encoding callbacks) -------------------

using Encoder = common::Result<std::string> (*)(std::string_view);

bool in_c0_control_set(unsigned char c) {
  return c < 0x20 || c > 0x7E;
}
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) {
  return in_query_set(c) || c == '\'';
}
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

void percent_encode_into(std::string& out, unsigned char c, bool (*in_set)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c)) {
    out += static_cast<char>(c);
    return;
  }
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::string percent_encode(std::string_view text, bool (*in_set)(unsigned char)) {
  std::string out;
  for (char c : text) percent_encode_into(out, static_cast<unsigned char>(c), in_set);
  return out;
}

common::Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // What parsing value + "://dummy.invalid/" would accept as a scheme, lower-cased.
  if (!is_ascii_alpha(value[0])) return common::fail("invalid scheme " + quoted(value));
  std::string out;
  for (char c : value) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return common::fail("invalid scheme " + quoted(value));
    }
    out += to_lower(c);
  }
  return out;
}

common::Result<std::string> canonicalize_userinfo(std::string_view value) {
  return percent_encode(value, in_userinfo_set);
}

// The WHATWG IPv4 number parser; nullopt is failure. Values are capped well above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = -1;
    if (radix == 16) digit = common::hex_digit_value(c);
    if (radix != 16 && is_ascii_digit(c) && c - '0' < radix) digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

common::Result<std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return common::fail("invalid IPv4 address " + quoted(input));
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return common::fail("invalid IPv4 address " + quoted(input));
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return common::fail("invalid IPv4 address " + quoted(input));
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return common::fail("invalid IPv4 address " + quoted(input));
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

common::Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The standard parses `value` as the host of a special URL. Where that parse would stop early
  // and keep only the text before a "/", "?", "#" or "\", this refuses the text instead: a
  // host pattern that silently loses its tail is never what was meant.
  const std::string domain = common::percent_decode(value);
  if (!is_ascii(domain)) return common::fail("non-ASCII host name " + quoted(value));
  std::string out;
  for (char c : domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return common::fail("invalid host name " + quoted(value));
    }
    out += to_lower(c);
  }
  if (ends_in_a_number(out)) return parse_ipv4(out);
  return out;
}

common::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return common::fail("invalid IPv6 host name " + quoted(value));
    }
    out += to_lower(c);
  }
  return out;
}

common::Result<std::string> canonicalize_port(std::string_view value) {
  if (value.empty()) return std::string();
  // The port state of a URL parser under a state override: leading digits, the rest ignored.
  std::uint32_t port = 0;
  std::size_t digits = 0;
  while (digits < value.size() && is_ascii_digit(value[digits])) {
    port = port * 10 + static_cast<std::uint32_t>(value[digits] - '0');
    if (port > 65535) return common::fail("invalid port " + quoted(value));
    ++digits;
  }
  if (digits == 0) return common::fail("invalid port " + quoted(value));
  // The standard canonicalises against a dummy https URL, so that "443" would drop out as a
  // default port even under "http:". Which port is the default is left to the pattern's own
  // scheme instead (see UrlPatternCompiler::create).
  return std::to_string(port);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

common::Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A piece of a path, parsed as a special URL's path. A piece without a leading "/" gets "/-"
  // in front so that the parser neither adds a slash nor folds a leading dot segment.
  const bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified.append(value);
  std::vector<std::string> segments;
  std::string buffer;
  for (std::size_t i = 1; i <= modified.size(); ++i) {
    const bool end = i == modified.size();
    if (end || modified[i] == '/' || modified[i] == '\\') {
      if (is_double_dot_segment(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (end) segments.emplace_back();
      } else if (is_single_dot_segment(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      continue;
    }
    percent_encode_into(buffer, static_cast<unsigned char>(modified[i]), in_path_set);
  }
  std::string result;
  for (const std::string& segment : segments) result.append("/").append(segment);
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

common::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  return percent_encode(value, in_c0_control_set);
}
common::Result<std::string> canonicalize_search(std::string_view value) {
  return percent_encode(value, in_special_query_set);
}
common::Result<std::string> canonicalize_hash(std::string_view value) {
  return percent_encode(value, in_fragment_set);
}

// ---- parsing a pattern string into a part list --------------------------------------------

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
  void step() {
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard) {
      std::string prefix = char_token ? std::string(char_token->value) : std::string();
      if (!prefix.empty() && !(options_.prefix && prefix == std::string(1, options_.prefix))) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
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
    if (!maybe_add_part_from_pending_fixed_value()) return;
    if (!try_consume(TokenType::End)) {
      const Token& token = tokens_[index_];
      error_ = "unexpected " + quoted(token.value) + " at " + std::to_string(token.index);
    }
  }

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
    if (!name_token && !token) token = try_consume(TokenType::Asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::Char);
      if (!token) token = try_consume(TokenType::EscapedChar);
      if (!token) return result;
      result += token->value;
    }
  }

  std::optional<std::string> encode(std::string_view text) {
    auto encoded = encode_(text);
    if (!encoded) {
      error_ = std::move(encoded).error();
      return std::nullopt;
    }
    return std::move(encoded).value();
  }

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
    if (!name_token && !regexp_or_wildcard && modifier == Part::Modifier::None) {
      pending_fixed_value_ += prefix;  // a plain "{text}" joins the text around it
      return;
    }
    if (!maybe_add_part_from_pending_fixed_value()) return;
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
      part.name = std::to_string(next_numeric_name_++);
    }
    for (const Part& existing : parts_) {
      if (existing.name == part.name) {
        error_ = "duplicate group name " + quoted(part.name);
        return;
      }
    }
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

// ---- the normalised pattern string of a part list -----------------------------------------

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

std::string_view first_code_point(std::string_view text) {
  return text.empty() ? text : text.substr(0, code_point_length(text, 0));
}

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
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    const bool prefix_is_the_options_prefix =
        options.prefix && part.prefix == std::string(1, options.prefix);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_the_options_prefix);
    if (!needs_grouping && custom_name && part.type == Part::Type::SegmentWildcard &&
        part.modifier == Part::Modifier::None && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == Part::Type::FixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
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
      if (!custom_name &&
          (!previous || previous->type == Part::Type::FixedText ||
           previous->modifier != Part::Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += '*';
      } else {
        result.append("(").append(kFullWildcardRegexp).append(")");
      }
    }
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

// ---- the automaton of a part list ---------------------------------------------------------

// Builds back to front: every emitter gets the step to continue with and returns its own
// first step, so no fragment needs patching beyond its own loop.
class ProgramBuilder {
 public:
  ProgramBuilder(std::vector<Step>& program, Options options)
      : program_(program), options_(options) {}

  bool overflowed() const { return overflowed_; }

  std::uint16_t emit(Step step) {
    if (program_.size() >= kMaxSteps) {
      overflowed_ = true;
      return 0;
    }
    program_.push_back(step);
    return static_cast<std::uint16_t>(program_.size() - 1);
  }

  std::uint16_t literal(std::string_view text, std::uint16_t next) {
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
      next = emit(Step{Step::Op::Byte, *it, next, 0});
    }
    return next;
  }

  std::uint16_t wildcard(const Part& part, std::uint16_t next) {
    if (part.type == Part::Type::SegmentWildcard) {  // one or more bytes but the delimiter
      const Step byte = options_.delimiter ? Step{Step::Op::NotByte, options_.delimiter, 0, 0}
                                           : Step{Step::Op::AnyByte, 0, 0, 0};
      return plus([&](std::uint16_t n) { return with_next(byte, n); }, next);
    }
    return star(
        [&](std::uint16_t n) {
          return with_next(Step{Step::Op::AnyByte, 0, 0, 0}, n);
        },
        next);
  }

  template <class Body>
  std::uint16_t star(Body body, std::uint16_t next) {
    const std::uint16_t loop = emit(Step{Step::Op::Split, 0, 0, next});
    const std::uint16_t first = body(loop);
    if (!overflowed_) program_[loop].next = first;
    return loop;
  }
  template <class Body>
  std::uint16_t plus(Body body, std::uint16_t next) {
    const std::uint16_t loop = emit(Step{Step::Op::Split, 0, 0, next});
    const std::uint16_t first = body(loop);
    if (!overflowed_) program_[loop].next = first;
    return first;
  }
  template <class Body>
  std::uint16_t optional(Body body, std::uint16_t next) {
    return emit(Step{Step::Op::Split, 0, body(next), next});
  }
  template <class Body>
  std::uint16_t modified(Part::Modifier modifier, Body body, std::uint16_t next) {
    switch (modifier) {
      case Part::Modifier::Optional:
        return optional(body, next);
      case Part::Modifier::ZeroOrMore:
        return star(body, next);
      case Part::Modifier::OneOrMore:
        return plus(body, next);
      case Part::Modifier::None:
        break;
    }
    return body(next);
  }

  // The language of the part's regular expression in the standard's conversion.
  std::uint16_t part(const Part& part, std::uint16_t next) {
    if (part.type == Part::Type::FixedText) {
      return modified(
          part.modifier, [&](std::uint16_t n) { return literal(part.value, n); }, next);
    }
    auto group = [&](std::uint16_t n) { return wildcard(part, n); };
    if (part.prefix.empty() && part.suffix.empty()) return modified(part.modifier, group, next);
    if (part.modifier == Part::Modifier::None || part.modifier == Part::Modifier::Optional) {
      return modified(
          part.modifier,
          [&](std::uint16_t n) { return literal(part.prefix, group(literal(part.suffix, n))); },
          next);
    }
    // prefix group (suffix prefix group)* suffix, optional as a whole for "*".
    auto repeated = [&](std::uint16_t n) {
      const std::uint16_t tail = literal(part.suffix, n);
      const std::uint16_t more = star(
          [&](std::uint16_t m) { return literal(part.suffix, literal(part.prefix, group(m))); },
          tail);
      return literal(part.prefix, group(more));
    };
    if (part.modifier == Part::Modifier::ZeroOrMore) return optional(repeated, next);
    return repeated(next);
  }

 private:
  std::uint16_t with_next(Step step, std::uint16_t next) {
    step.next = next;
    return emit(step);
  }

  std::vector<Step>& program_;
  Options options_;
  bool overflowed_ = false;
};

// Most grants spell fixed text with at most one "*" at an end; those need no automaton.
void choose_shape(Component& component) {
  std::string fixed;
  const auto& parts = component.parts;
  auto plain_wildcard = [](const Part& part) {
    return part.type == Part::Type::FullWildcard && part.modifier == Part::Modifier::None &&
           part.prefix.empty() && part.suffix.empty();
  };
  if (parts.size() > 1 && plain_wildcard(parts[0])) {
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].type != Part::Type::FixedText || parts[i].modifier != Part::Modifier::None) {
        return;
      }
      fixed += parts[i].value;
    }
    component.fixed = std::move(fixed);
    component.shape = Component::Shape::Suffix;
    return;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (part.modifier != Part::Modifier::None) return;
    if (part.type == Part::Type::FixedText) {
      fixed += part.value;
      continue;
    }
    if (part.type == Part::Type::FullWildcard && i + 1 == parts.size() && part.suffix.empty()) {
      component.fixed = fixed + part.prefix;
      component.shape = Component::Shape::Prefix;
    }
    return;
  }
  component.fixed = std::move(fixed);
  component.shape = Component::Shape::Exact;
}

common::Result<Component> compile_component(std::string_view what, std::string_view input,
                                            Encoder encode, Options options) {
  auto failure = [&](const std::string& reason) {
    return common::fail(std::string(what) + " " + quoted(input) + ": " + reason);
  };
  auto tokens = Tokenizer(input, TokenizePolicy::Strict).run();
  if (!tokens) return failure(tokens.error());
  auto parts = PatternParser(std::move(tokens).value(), options, encode).run();
  if (!parts) return failure(parts.error());

  Component component;
  component.parts = std::move(parts).value();
  component.source = generate_pattern_string(component.parts, options);
  ProgramBuilder builder(component.program, options);
  std::uint16_t next = builder.emit(Step{Step::Op::Match, 0, 0, 0});  // step 0 accepts
  for (auto it = component.parts.rbegin(); it != component.parts.rend(); ++it) {
    next = builder.part(*it, next);
  }
  if (builder.overflowed()) return failure("pattern too long");
  component.start = next;
  choose_shape(component);
  return component;
}

// ---- constructor strings ------------------------------------------------------------------

struct PatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
};

constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

bool matches_a_special_scheme(const Component& protocol) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

class ConstructorStringParser {
 public:
  enum class State {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done
  };

  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  common::Result<PatternInit> run() {
    auto tokens = Tokenizer(input_, TokenizePolicy::Lenient).run();
    if (!tokens) return common::fail(std::move(tokens).error());
    tokens_ = std::move(tokens).value();
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (!step()) return common::fail(std::move(error_));
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  // False when compiling the protocol failed.
  bool step() {
    switch (state_) {
      case State::Init:
        if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
        break;
      case State::Protocol:
        if (is_protocol_suffix()) {
          if (!compute_protocol_matches_a_special_scheme()) return false;
          State next_state = State::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::Authority;
            skip = 3;
          } else if (protocol_matches_a_special_scheme_) {
            next_state = State::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::Authority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::Username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        if (is_password_prefix()) {
          change_state(State::Password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_identity_terminator()) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        if (is_non_special_pattern_char(token_index_, "[")) {
          ++ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, "]")) {
          --ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
          change_state(State::Port, 1);
        } else {
          move_to_path_query_or_fragment();
        }
        break;
      case State::Port:
        move_to_path_query_or_fragment();
        break;
      case State::Pathname:
        move_to_query_or_fragment();
        break;
      case State::Search:
        if (is_hash_prefix()) change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
    return true;
  }

  // A "/" starts the path and belongs to it; "?" and "#" only introduce what follows them.
  void move_to_path_query_or_fragment() {
    if (is_pathname_start()) {
      change_state(State::Pathname, 0);
    } else {
      move_to_query_or_fragment();
    }
  }
  void move_to_query_or_fragment() {
    if (is_search_prefix()) {
      change_state(State::Search, 1);
    } else if (is_hash_prefix()) {
      change_state(State::Hash, 1);
    }
  }

  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool one_of(State state, std::initializer_list<State> states) {
    for (State s : states) {
      if (s == state) return true;
    }
    return false;
  }

  void change_state(State new_state, std::size_t skip) {
    if (auto* target = field(state_)) *target = make_component_string();
    if (state_ != State::Init && new_state != State::Done) {
      using S = State;
      if (one_of(state_, {S::Protocol, S::Authority, S::Username, S::Password}) &&
          one_of(new_state, {S::Port, S::Pathname, S::Search, S::Hash}) && !result_.hostname) {
        result_.hostname = "";
      }
      if (one_of(state_,
                 {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port}) &&
          one_of(new_state, {S::Search, S::Hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_a_special_scheme_ ? "/" : "";
      }
      if (one_of(state_, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port,
                          S::Pathname}) &&
          new_state == S::Hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp &&
           previous != TokenType::Close && previous != TokenType::Asterisk;
  }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::Close; }

  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end > start ? end - start : 0));
  }

  bool compute_protocol_matches_a_special_scheme() {
    auto protocol = compile_component("protocol", make_component_string(), canonicalize_protocol,
                                      kDefaultOptions);
    if (!protocol) {
      error_ = std::move(protocol).error();
      return false;
    }
    if (matches_a_special_scheme(*protocol)) protocol_matches_a_special_scheme_ = true;
    return true;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  PatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;  // signed: a stray "]" takes it below zero, as the standard has it
  bool protocol_matches_a_special_scheme_ = false;
  State state_ = State::Init;
  std::string error_;
};

bool is_all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

}  // namespace

struct UrlPatternCompiler {
  enum class FillIn { None, RemoteGrant };

  static common::Result<UrlPattern> create(std::string_view text, FillIn fill_in) {
    auto parsed = ConstructorStringParser(text).run();
    if (!parsed) return common::fail(std::move(parsed).error());
    PatternInit init = std::move(parsed).value();
    // Without a base address there is nothing to resolve a relative pattern against.
    if (!init.protocol) return common::fail("the pattern names no scheme");

    if (fill_in == FillIn::RemoteGrant) {
      if (!init.search || init.search->empty()) init.search = "*";
      if (!init.hash || init.hash->empty()) init.hash = "*";
      if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
    }
    if (!init.protocol->empty() && init.protocol->back() == ':') init.protocol->pop_back();
    if (init.search && !init.search->empty() && init.search->front() == '?') {
      init.search->erase(0, 1);
    }
    if (init.hash && !init.hash->empty() && init.hash->front() == '#') init.hash->erase(0, 1);
    for (std::optional<std::string>* component :
         {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
          &init.pathname, &init.search, &init.hash}) {
      if (!*component) *component = "*";
    }
    // The scheme's default port, however many leading zeros it is written with, is no port:
    // a parsed address never carries its default port either.
    std::string scheme = *init.protocol;
    for (char& c : scheme) c = to_lower(c);
    const std::string_view default_port = shell::default_port(scheme);
    if (!default_port.empty() && is_all_digits(*init.port)) {
      auto canonical = canonicalize_port(*init.port);
      if (canonical && *canonical == default_port) init.port = "";
    }

    UrlPattern pattern;
    struct Compile {
      UrlPattern::Component* target;
      std::string_view what;
      const std::string& input;
      Encoder encode;
      Options options;
    };
    const bool ipv6 = hostname_pattern_is_an_ipv6_address(*init.hostname);
    const Compile before_path[] = {
        {&pattern.protocol_, "protocol", *init.protocol, canonicalize_protocol, kDefaultOptions},
        {&pattern.username_, "username", *init.username, canonicalize_userinfo, kDefaultOptions},
        {&pattern.password_, "password", *init.password, canonicalize_userinfo, kDefaultOptions},
        {&pattern.hostname_, "hostname", *init.hostname,
         ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname, kHostnameOptions},
        {&pattern.port_, "port", *init.port, canonicalize_port, kDefaultOptions},
    };
    for (const Compile& step : before_path) {
      auto component = compile_component(step.what, step.input, step.encode, step.options);
      if (!component) return common::fail(std::move(component).error());
      *step.target = std::move(component).value();
    }
    const bool special = matches_a_special_scheme(pattern.protocol_);
    const Compile from_path[] = {
        {&pattern.pathname_, "pathname", *init.pathname,
         special ? canonicalize_pathname : canonicalize_opaque_pathname,
         special ? kPathnameOptions : kDefaultOptions},
        {&pattern.search_, "search", *init.search, canonicalize_search, kDefaultOptions},
        {&pattern.hash_, "hash", *init.hash, canonicalize_hash, kDefaultOptions},
    };
    for (const Compile& step : from_path) {
      auto component = compile_component(step.what, step.input, step.encode, step.options);
      if (!component) return common::fail(std::move(component).error());
      *step.target = std::move(component).value();
    }
    return pattern;
  }
};

bool UrlPattern::Component::matches(std::string_view text) const {
  if (shape == Shape::Exact) return text == fixed;
  if (shape == Shape::Prefix) return text.substr(0, fixed.size()) == fixed;
  if (shape == Shape::Suffix) {
    return text.size() >= fixed.size() && text.substr(text.size() - fixed.size()) == fixed;
  }
  const std::size_t size = program.size();
  if (size == 0 || size > kMaxSteps || start >= size) return false;
  const std::size_t words = (size + 63) / 64;
  std::array<std::uint64_t, kSetWords> first_set;
  std::array<std::uint64_t, kSetWords> second_set;
  std::array<std::uint16_t, kMaxSteps> pending;
  std::uint64_t* current = first_set.data();
  std::uint64_t* following = second_set.data();

  // Adds `step` and every step reachable from it without reading a byte. Each step is pushed
  // at most once per set, so `pending` cannot overflow.
  auto add = [&](std::uint64_t* set, std::uint16_t step) {
    std::size_t top = 0;
    auto push = [&](std::uint16_t s) {
      const std::uint64_t bit = std::uint64_t{1} << (s & 63);
      if (set[s >> 6] & bit) return;
      set[s >> 6] |= bit;
      pending[top++] = s;
    };
    push(step);
    while (top > 0) {
      const Step& s = program[pending[--top]];
      if (s.op == Step::Op::Split) {
        push(s.next);
        push(s.alt);
      }
    }
  };

  std::fill(current, current + words, 0);
  add(current, start);
  for (char c : text) {
    std::fill(following, following + words, 0);
    bool alive = false;
    for (std::size_t w = 0; w < words; ++w) {
      for (std::uint64_t bits = current[w]; bits != 0; bits &= bits - 1) {
        const std::size_t index = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        const Step& s = program[index];
        const bool takes = (s.op == Step::Op::Byte && c == s.byte) ||
                           (s.op == Step::Op::NotByte && c != s.byte) || s.op == Step::Op::AnyByte;
        if (takes) {
          add(following, s.next);
          alive = true;
        }
      }
    }
    if (!alive) return false;
    std::swap(current, following);
  }
  return (current[0] & 1) != 0;  // step 0 is the accepting step
}

common::Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  return UrlPatternCompiler::create(text, UrlPatternCompiler::FillIn::None);
}

bool UrlPattern::matches(const Url& url) const {
  return protocol_.matches(url.scheme) && username_.matches(url.username) &&
         password_.matches(url.password) && hostname_.matches(url.host) &&
         port_.matches(url.port) && pathname_.matches(url.path) && search_.matches(url.query) &&
         hash_.matches(url.fragment);
}

common::Result<std::shared_ptr<const UrlPattern>> compile_remote_pattern(std::string_view text) {
  auto pattern = UrlPatternCompiler::create(text, UrlPatternCompiler::FillIn::RemoteGrant);
  if (!pattern) return common::fail(std::move(pattern).error());
  return std::shared_ptr<const UrlPattern>(
      std::make_shared<const UrlPattern>(std::move(pattern).value()));
}

}  // namespace shell
