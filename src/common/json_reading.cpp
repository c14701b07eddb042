/*
 * Reads JSON text from outside in two ways, both after the same check for NUL bytes and a leading
 * byte-order mark. read_json builds a document through the library's SAX interface with
 * BoundedBuilder, which stops the parse at the first container past kJsonNestingLimit.
 * outline_json runs its own grammar check with Tokens, keeps the open containers in OpenContainers
 * instead of recursing, and reports the outermost container's items through a callback.
 * json_string_text decodes one string token, with a quick path for tokens that need no unescaping.
 */
#include "common/json_reading.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/text.h"

namespace common {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNotJson = "not a JSON document";

// What no JSON text from outside may hold, whatever the reader after this does with it.
std::optional<std::string_view> foreign_text_fault(std::string_view text) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return "a NUL byte in the text";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return "a byte-order mark before the document";
  }
  return std::nullopt;
}

// The library's own builder, stopped before it goes deeper than the limit.
class BoundedBuilder {
 public:
  using Builder = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // With allow_exceptions false, the library's builder reports a parse error by its return value,
  // so sax_parse gives false instead of throwing.
  explicit BoundedBuilder(nlohmann::json& root) : builder_(root, /*allow_exceptions=*/false) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(string_t& value) { return builder_.string(value); }
  bool binary(binary_t& value) { return builder_.binary(value); }
  // A false from deeper() stops sax_parse before the library's builder sees the container. At most
  // 128 levels are ever built, and the 129th opening bracket sets too_deep_.
  bool start_object(std::size_t size) { return deeper() && builder_.start_object(size); }
  bool key(string_t& name) { return builder_.key(name); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return deeper() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return builder_.parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool deeper() {
    too_deep_ = ++depth_ > kJsonNestingLimit;
    return !too_deep_;
  }

  Builder builder_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The arrays and objects not closed yet, one bit each (set for an object). The usual shallow
// document costs no allocation.
class OpenContainers {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  bool back_is_object() const {
    const std::size_t at = size_ - 1;
    return at < kInline ? (inline_[at / 64] >> (at % 64)) & 1 : deeper_[at - kInline];
  }
  void push(bool object) {
    if (size_ < kInline) {
      const std::uint64_t bit = std::uint64_t{1} << (size_ % 64);
      inline_[size_ / 64] = object ? inline_[size_ / 64] | bit : inline_[size_ / 64] & ~bit;
    } else {
      deeper_.push_back(object);
    }
    ++size_;
  }
  void pop() {
    // After the decrement, size_ is the index of the entry being removed; at 256 or above, that
    // entry is the last of deeper_. Inline bits are left as they are because push overwrites its
    // own bit.
    --size_;
    if (size_ >= kInline) deeper_.pop_back();
  }

 private:
  // The first 256 levels live in four 64-bit words. Level 256 and deeper (counting from zero) go
  // to deeper_, so deeper_[i] holds level 256 + i.
  static constexpr std::size_t kInline = 256;
  std::uint64_t inline_[kInline / 64] = {};
  std::vector<bool> deeper_;
  std::size_t size_ = 0;
};

// A left-to-right pass over the grammar's tokens; every step gives false at the first byte that
// does not fit.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    // At the end peek gives '\0', so without the at_end test take('\0') would succeed past the
    // text.
    if (peek() != c || at_end()) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
  }

  bool string() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_end()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (at_end() || hex_digit_value(text_[at_++]) < 0) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  // The integer part is a lone 0 or a run of digits. "01" reads as 0 and leaves the 1, which then
  // fails as a byte after a finished value. A fraction or exponent needs a digit: "1." and "1e+"
  // fail, "-0.5E-3" passes.
  bool number() {
    take('-');
    if (!take('0')) {
      if (!is_digit(peek())) return false;
      digits();
    }
    if (take('.')) {
      if (!is_digit(peek())) return false;
      digits();
    }
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!is_digit(peek())) return false;
      digits();
    }
    return true;
  }

  bool word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

 private:
  void digits() {
    while (is_digit(peek())) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A value that is no array or object, at the tokens' position.
std::optional<JsonKind> scalar(Tokens& tokens) {
  switch (tokens.peek()) {
    case '"':
      return tokens.string() ? std::optional(JsonKind::String) : std::nullopt;
    case 't':
      return tokens.word("true") ? std::optional(JsonKind::Boolean) : std::nullopt;
    case 'f':
      return tokens.word("false") ? std::optional(JsonKind::Boolean) : std::nullopt;
    case 'n':
      return tokens.word("null") ? std::optional(JsonKind::Null) : std::nullopt;
    // Anything else, including the end of the text where peek gives '\0', goes to number, which
    // fails unless a number starts there.
    default:
      return tokens.number() ? std::optional(JsonKind::Number) : std::nullopt;
  }
}

}  // namespace

Result<nlohmann::json> read_json(std::string_view text) {
  if (auto fault = foreign_text_fault(text)) return fail(std::string(*fault));
  nlohmann::json document;
  BoundedBuilder builder(document);
  const bool read = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                              nlohmann::json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
  // This is checked before read, so a parse stopped for depth reports the depth limit rather than
  // the generic failure.
  if (builder.too_deep()) return fail(std::string(kJsonTooDeep));
  if (!read || document.is_discarded()) return fail(std::string(kNotJson));
  return document;
}

// Iterates instead of recursing: the outer loop starts one value, and the inner one ends values
// and closes containers until a comma or the end. each is called as items end, so it may see items
// of a text that later proves malformed. Trace of [1,{"a":2}]: the item 1 ends at size 1; the
// object pushes to size 2, depth 2; its } pops to size 1 and emits {"a":2}; the ] pops to 0,
// giving Array, depth 2.
Result<JsonOutline> outline_json(std::string_view text,
                                 const std::function<void(const JsonItem&)>& each) {
  if (auto fault = foreign_text_fault(text)) return fail(std::string(*fault));
  const auto malformed = [] { return fail(std::string(kNotJson)); };
  Tokens tokens(text);
  OpenContainers open;
  JsonOutline outline{JsonKind::Null, 0};
  JsonItem item{{}, JsonKind::Null, {}};
  std::size_t item_start = 0;

  // A member's name and its colon; those of the outermost object are kept for its items.
  const auto member_name = [&] {
    const std::size_t name_start = tokens.at();
    if (!tokens.string()) return false;
    if (open.size() == 1) item.name = text.substr(name_start, tokens.at() - name_start);
    tokens.skip_space();
    if (!tokens.take(':')) return false;
    tokens.skip_space();
    return true;
  };

  tokens.skip_space();
  for (;;) {
    // A value starts here.
    const std::size_t start = tokens.at();
    const char first = tokens.peek();
    const bool container = !tokens.at_end() && (first == '{' || first == '[');
    std::optional<JsonKind> kind;
    if (container) {
      tokens.take(first);
      kind = first == '{' ? JsonKind::Object : JsonKind::Array;
    } else if (kind = scalar(tokens); !kind) {
      return malformed();
    }
    if (open.empty()) outline.kind = *kind;
    // This test runs before a container pushes itself, so size 1 means the value sits directly in
    // the outermost container, whether it is a scalar or a container.
    if (open.size() == 1) {
      item.kind = *kind;
      item_start = start;
    }
    if (container) {
      open.push(first == '{');
      outline.depth = std::max(outline.depth, open.size());
      tokens.skip_space();
      // An empty container closes at once and goes on to the ending steps like a scalar. Otherwise
      // the loop continues to its first value, after the first member's name in an object.
      if (!tokens.take(first == '{' ? '}' : ']')) {
        if (first == '{' && !member_name()) return malformed();
        continue;
      }
      open.pop();
    }
    // A value has ended; it may close the arrays and objects around it.
    for (;;) {
      // Reached both when an item's own scalar ends and when popping its last closing bracket
      // brings the count back to 1. Clearing the name leaves an array's elements with an empty
      // one.
      if (open.size() == 1) {
        item.value = text.substr(item_start, tokens.at() - item_start);
        each(item);
        item.name = {};
      }
      tokens.skip_space();
      if (open.empty()) {
        if (!tokens.at_end()) return malformed();
        return outline;
      }
      const bool in_object = open.back_is_object();
      if (tokens.take(in_object ? '}' : ']')) {
        open.pop();
        continue;
      }
      if (!tokens.take(',')) return malformed();
      tokens.skip_space();
      if (in_object && !member_name()) return malformed();
      break;
    }
  }
}

std::optional<std::string> json_string_text(std::string_view token, std::size_t max_bytes) {
  // No character takes more than six bytes of a token ("\u0041"; a pair of escapes is twelve
  // for four bytes of text), and the quotes take two.
  constexpr std::size_t kWidestEscape = 6;
  if (token.size() < 2 || token.front() != '"') return std::nullopt;
  // With max_bytes 10, a 74-byte token (72 inside, 12 after division) is turned away here. A
  // 62-byte token (exactly 10) goes on to be decoded and measured.
  if ((token.size() - 2) / kWidestEscape > max_bytes) return std::nullopt;
  const std::string_view inside = token.substr(1, token.size() - 2);
  // A token with no quote, backslash or control byte inside needs no unescaping, so its inner
  // bytes are the text once UTF-8 validity and length are checked. Any other token, including one
  // that does not end in a quote, goes through the full parse.
  const bool plain = token.back() == '"' && std::none_of(inside.begin(), inside.end(), [](char c) {
                       return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
                     });
  if (plain) {
    if (inside.size() > max_bytes || !is_valid_utf8(inside)) return std::nullopt;
    return std::string(inside);
  }
  auto read = read_json(token);
  if (!read || !read->is_string()) return std::nullopt;
  std::string text = std::move(read->get_ref<std::string&>());
  if (text.size() > max_bytes) return std::nullopt;
  return text;
}

}  // namespace common
