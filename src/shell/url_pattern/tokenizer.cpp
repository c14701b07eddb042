// The URL pattern standard's tokenizer, with the character classes it and the parsers read by.

#include <string>
#include <utility>

#include "common/text.h"
#include "shell/url_pattern/internal.h"

namespace shell::url_pattern_internal {
namespace {

// Walks the input one code point at a time. index_ is the start of the token being read, next_ the
// position after the code point held in code_point_. add() records a token at index_ and moves
// index_ on.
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
        // Under the lenient policy the lone backslash becomes an InvalidChar token, and index_
        // reaches the end, which ends the loop.
        if (next_ == input_.size()) {
          if (!tokenizing_error(next_, index_, "\"\\\" at the end escapes nothing")) break;
          continue;
        }
        const std::size_t escaped_index = next_;
        get_next();
        // The token's index is the backslash, but its value is only the escaped code point.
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
        // Every other code point is a Char token, including multibyte ones.
        add_with_default_position_and_length(TokenType::Char);
      }
    }
    // A strict error discards all tokens gathered so far.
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
    // The unreadable span becomes one InvalidChar token and tokenizing resumes after it.
    add_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  // For ":id/" this gives Name "id" with its index at ':' and resumes at '/'. ":1" has no valid
  // first code point; under the lenient policy ":" alone becomes InvalidChar.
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

  // Scans to the matching ')'. Only ASCII is allowed, the group may not start with '?', a
  // backslash takes the next ASCII character along, and a nested '(' must be followed by '?'. For
  // "(.*)", regexp_start is 1 and the final position is 4, so the value is ".*" without the
  // parentheses.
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
        // next_ is rewound so the '?' is read again as an ordinary code point on the next pass.
        next_ = temporary_position;
      }
      regexp_position = next_;
    }
    // The length test comes after the depth test, so it runs only once a ')' was consumed and the
    // unsigned subtraction cannot wrap; it rejects "()".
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

}  // namespace

// Empty text counts as ASCII.
bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_all_digits(std::string_view text) {
  // Empty text is not all digits.
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Byte length of the UTF-8 sequence at `at`; a malformed byte counts as one code point.
std::size_t code_point_length(std::string_view text, std::size_t at) {
  return common::decode_utf8(text.substr(at)).length;
}

// Group names follow JavaScript identifiers; only their ASCII letters are recognised here.
bool is_valid_name_code_point(std::string_view code_point, bool first) {
  // Multibyte code points are always rejected, so a non-ASCII name ends at its first such code
  // point.
  if (code_point.size() != 1) return false;
  const char c = code_point[0];
  if (is_ascii_alpha(c) || c == '$' || c == '_') return true;
  return !first && is_ascii_digit(c);
}

// Inner quotes are not escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text).append("\"");
  return out;
}

common::Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace shell::url_pattern_internal
