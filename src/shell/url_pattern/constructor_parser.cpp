// A constructor string split into the pattern strings of its eight components.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "shell/url_pattern/internal.h"

namespace shell::url_pattern_internal {
namespace {

// A protocol pattern matching any of these makes the authority implied after ":" even without
// "//", and makes an omitted path "/".
constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

// Follows the standard's constructor string parser over the lenient token list. Each change_state
// stores the input text between component_start_ and the current token as the component being
// left. The main loop advances token_index_ by token_increment_. change_state and rewind set that
// increment to zero, so the loop next reads exactly the token they positioned.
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
    auto tokens = tokenize(input_, TokenizePolicy::Lenient);
    if (!tokens) return common::pass_error(std::move(tokens));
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
      // Tokens inside a "{...}" group never switch components, so a delimiter inside a group stays
      // part of the current component's pattern. The closing token falls through to step() like
      // any other.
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
    // A pattern with a hostname but no written port gets an empty port, which matches only the
    // default port rather than any port.
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  // False when compiling the protocol failed.
  bool step() {
    switch (state_) {
      case State::Init:
        // The first literal ":" means a scheme was written, so parsing restarts from the beginning
        // in the Protocol state.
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
        // "@" means the authority holds user information. A path, query or fragment start means it
        // held only a host. Either way the authority text is re-read from its start under the new
        // state.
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
        // The bracket depth keeps the colons of an IPv6 literal from ending the hostname: in
        // "[::1]:8080" only the last ":" starts the port.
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

  // Init, Authority and Done have no slot, so leaving them stores nothing.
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

  // Returns to the first token of the current component, so the same tokens are read again under a
  // new state.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // An index past the end reads the last token, so lookahead such as next_is_authority_slashes
  // stays in range.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // Only plain, escaped or invalid characters can act as delimiters. A name, wildcard or group
  // token is never one, even when its value matches.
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

  // An end at or before the start yields an empty component.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end > start ? end - start : 0));
  }

  // The protocol text is compiled so that a pattern such as "http{s}?" counts as special through
  // its match of "http". A compile failure is kept in error_, which run() returns.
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

}  // namespace

// True when the pattern matches any special scheme's name. A wildcard scheme therefore counts as
// special.
bool matches_a_special_scheme(const Component& protocol) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

// Each call builds a new parser, because run() leaves its state spent.
common::Result<PatternInit> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).run();
}

}  // namespace shell::url_pattern_internal
