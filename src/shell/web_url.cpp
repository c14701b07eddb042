/*
 * Parses an absolute address with no base into a WebUrl. preprocess trims the text, run_parser
 * walks it once as a state machine that fills Parts, and parse_web_url turns those Parts into the
 * path text and the serialised href. Hosts go through parse_host, which yields one of three forms:
 * a bracketed IPv6 address, a percent-encoded opaque host for non-special schemes, or a domain
 * that is decoded, mapped to ASCII and, when its last label is a number, read as IPv4. The states
 * share one buffer and a pointer that a state steps back by one so the next state sees the same
 * character. Each failure returns one of the header's reasons and stops the parse.
 */
#include "shell/web_url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/idna.h"
#include "shell/url.h"
#include "shell/web_url_parts.h"

namespace shell {
namespace {

using web_url_parts::EncodeSet;

using Failure = common::Unexpected<std::string>;

// Copies the reason constant into a std::string for common::fail, so each failure below carries
// one of the header's strings.
Failure failure(std::string_view reason) {
  return common::fail(std::string(reason));
}

// Marks the position just past the text. run_parser feeds it once as a final character so every
// state can flush its buffer.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// kEof is never in a set, so the end of input never matches one of these characters.
bool is_one_of(int c, std::string_view set) {
  return c != kEof && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// These schemes change how hosts, backslashes, queries and default ports are handled below.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// ---- IPv6 ------------------------------------------------------------------------------------

using Ipv6Address = std::array<std::uint16_t, 8>;

// Reads the text between the brackets into eight 16-bit pieces and notes in compress where "::"
// fell. Returns nothing for any malformed form.
std::optional<Ipv6Address> ipv6_address(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  const auto c = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto is_end = [&](std::size_t i) { return i >= input.size(); };

  // A leading ":" is only valid as "::". Piece 0 is skipped and stays zero, and compress is 1.
  if (c(at) == ':') {
    if (c(at + 1) != ':') return std::nullopt;
    at += 2;
    compress = ++piece;
  }
  while (!is_end(at)) {
    // A ninth piece is too many.
    if (piece == 8) return std::nullopt;
    if (c(at) == ':') {
      // A second "::" is malformed.
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    // Up to four hex digits form one piece. A fifth digit, as in "12345", lands on the check at
    // the bottom of the loop and fails there.
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && !is_end(at) && common::hex_digit_value(c(at)) >= 0) {
      value = value * 16 + static_cast<std::uint32_t>(common::hex_digit_value(c(at)));
      ++at;
      ++length;
    }
    if (c(at) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // Steps back over the digits just read so they are reread as the first decimal part.
      at -= length;
      // The dotted part fills two pieces, so it must start no later than piece 6.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!is_end(at)) {
        if (numbers_seen > 0) {
          if (c(at) != '.' || numbers_seen >= 4) return std::nullopt;
          ++at;
        }
        if (is_end(at) || !is_digit(c(at))) return std::nullopt;
        std::optional<std::uint32_t> part;
        while (!is_end(at) && is_digit(c(at))) {
          const auto digit = static_cast<std::uint32_t>(c(at) - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return std::nullopt;
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return std::nullopt;
          ++at;
        }
        // Each decimal part is one byte and two parts make a piece; for example "1.2" gives
        // 0x0102.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A ":" after a piece must be followed by another piece, so a trailing single ":" fails.
    if (c(at) == ':' && !is_end(at)) {
      ++at;
      if (is_end(at)) return std::nullopt;
    } else if (!is_end(at)) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // The pieces written after "::" are swapped to the end and zeros are left between. For "1::2",
  // piece 1 is skipped and 2 lands in slot 2 with compress 2; one swap moves it to slot 7, giving
  // 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hexadecimal pieces; the first longest run of two or more zero pieces becomes "::".
std::string ipv6_text(const Ipv6Address& address) {
  std::optional<std::size_t> compress;
  // best starts at 1, so a lone zero piece is never compressed. The strict ">" keeps the first of
  // two equally long runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = i;
    }
    // Skips a whole zero run at once, or a single non-zero piece.
    i += run == 0 ? 1 : run;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // At position 0 the compression writes both colons; elsewhere the previous piece already
      // wrote one. The jump by best − 1 plus the loop's ++i lands after the run, so
      // 1:0:0:0:0:0:0:2 becomes "1::2" and 1:0:0:0:0:0:0:0 becomes "1::".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    // Leading zeros within a piece are dropped, but a zero piece still prints "0" through the
    // shift == 0 case.
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

// ---- hosts -----------------------------------------------------------------------------------

bool needs_idna(std::string_view domain) {
  // True for a non-ASCII byte or a label starting "xn--" in any case. Such domains go to the
  // platform's IDNA conversion, while the rest are only lower-cased.
  for (std::size_t at = 0; at < domain.size(); ++at) {
    if (static_cast<unsigned char>(domain[at]) >= 0x80) return true;
    const bool label_start = at == 0 || domain[at - 1] == '.';
    if (label_start && domain.size() - at >= 4 && to_lower(domain[at]) == 'x' &&
        to_lower(domain[at + 1]) == 'n' && domain[at + 2] == '-' && domain[at + 3] == '-') {
      return true;
    }
  }
  return false;
}

// An ASCII name without punycode labels only needs lower case; the rest goes through UTS #46.
common::Result<std::string> domain_to_ascii(const std::string& domain) {
  std::string ascii;
  if (needs_idna(domain)) {
    auto converted = platform::domain_to_ascii(domain);
    if (!converted) return failure(kUrlInvalidIdna);
    ascii = std::move(*converted);
  } else {
    ascii = domain;
    for (char& c : ascii) c = to_lower(c);
  }
  // An empty result counts as an empty host, whichever branch produced it.
  if (ascii.empty()) return failure(kUrlEmptyHost);
  // Bytes such as "%" or ":" left after the mapping make the domain invalid.
  if (std::any_of(ascii.begin(), ascii.end(), web_url_parts::is_forbidden_domain_byte)) {
    return failure(kUrlInvalidDomainCharacter);
  }
  return ascii;
}

// The serialised host. Hosts of the special schemes are domains or IP addresses; other schemes
// keep their host as written, percent-encoded.
common::Result<std::string> parse_host(std::string_view input, bool special) {
  // A host starting with "[" can only be IPv6. The address is parsed and reprinted in its shortest
  // form, so "[0:0::1]" becomes "[::1]".
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return failure(kUrlInvalidIpv6);
    const auto address = ipv6_address(input.substr(1, input.size() - 2));
    if (!address) return failure(kUrlInvalidIpv6);
    // Appended rather than `"[" + …`, where GCC 12 warns, falsely, of an overlapping copy.
    std::string host(1, '[');
    host += ipv6_text(*address);
    host += ']';
    return host;
  }
  // Opaque hosts keep their bytes. Forbidden host bytes are refused, then only controls, DEL and
  // non-ASCII bytes are percent-encoded.
  if (!special) {
    if (std::any_of(input.begin(), input.end(), web_url_parts::is_forbidden_host_byte)) {
      return failure(kUrlInvalidDomainCharacter);
    }
    return web_url_parts::percent_encoded(input, EncodeSet::C0Control);
  }
  // Escapes are decoded before the domain checks, so "ex%61mple.com" becomes "example.com".
  auto ascii = domain_to_ascii(common::to_valid_utf8(common::percent_decode(input)));
  if (!ascii) return ascii;
  if (!web_url_parts::ends_in_a_number(*ascii)) return ascii;
  auto address = web_url_parts::ipv4_address_text(*ascii);
  if (!address) return failure(kUrlInvalidIpv4);
  return std::move(*address);
}

// ---- paths -----------------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view text) {
  // Matches exactly two characters, a letter then ":" or "|", such as "C|". The Path state
  // rewrites the "|" to ":".
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// ---- the parser ------------------------------------------------------------------------------

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Holds the parser's output. The path is kept as segments so ".." can pop them, or as one opaque
// string when opaque_path is set.
struct Parts {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string opaque;
  std::vector<std::string> segments;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  void shorten_path() {
    if (scheme == "file" && segments.size() == 1 && segments[0].size() == 2 &&
        is_alpha(segments[0][0]) && segments[0][1] == ':') {
      return;
    }
    if (!segments.empty()) segments.pop_back();
  }
};

// Leading and trailing C0 controls and spaces go, and every tab and line break.
std::string preprocess(std::string_view input) {
  // Compared unsigned, so non-ASCII bytes of 0x80 and above are never trimmed.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && blank(input.front())) input.remove_prefix(1);
  while (!input.empty() && blank(input.back())) input.remove_suffix(1);
  std::string text;
  text.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

// Runs as one pass whose pointer can move back. A state that decrements pointer makes the next
// iteration read the same character in the new state.
common::Result<Parts> run_parser(const std::string& text) {
  Parts url;
  State state = State::SchemeStart;
  std::string buffer;
  // Set once the scheme is known, and read by the later states for backslashes, empty hosts and
  // query encoding.
  bool special = false;
  bool at_sign_seen = false;
  // Keeps the colons inside an IPv6 address from starting the port.
  bool inside_brackets = false;
  // The first ":" across all user-information chunks splits username from password. Later colons
  // are encoded into the password.
  bool password_token_seen = false;

  const auto size = static_cast<std::ptrdiff_t>(text.size());
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    // Bytes are read unsigned so non-ASCII ones never equal kEof.
    const int c = pointer < size ? static_cast<unsigned char>(text[pointer]) : kEof;
    const auto remaining_starts_with = [&](char next) {
      return pointer + 1 < size && text[pointer + 1] == next;
    };
    // A backslash ends the authority only in special schemes.
    const bool ends_authority = c == kEof || is_one_of(c, "/?#") || (special && c == '\\');
    // Wherever a path may end, "?" starts the query and "#" the fragment.
    const auto starts_query_or_fragment = [&] {
      if (c == '?') {
        url.query.emplace();
        state = State::Query;
      } else if (c == '#') {
        url.fragment.emplace();
        state = State::Fragment;
      } else {
        return false;
      }
      return true;
    };

    switch (state) {
      case State::SchemeStart:
        // Without a base, an address that does not start with a scheme has nothing to stand on.
        if (!is_alpha(c)) return failure(kUrlRelativeWithoutBase);
        buffer += to_lower(static_cast<char>(c));
        state = State::Scheme;
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || is_one_of(c, "+-.")) {
          buffer += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = is_special(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            // Anything else after "x:", as in "mailto:a@b", becomes one opaque path.
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // A character not allowed in a scheme before any ":", as in "a b:", means there is no
          // scheme.
          return failure(kUrlRelativeWithoutBase);
        }
        break;

      // When "//" follows, both slashes are consumed; otherwise the character is handed on. The
      // next state skips any run of slashes and backslashes, so "http:x" and "http:\\x" both reach
      // the authority.
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Only the last "@" ends the user information; an earlier one belongs to it.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          // "u:p@" gives username "u" and password "p", each byte encoded with the Userinfo set.
          for (const char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            web_url_parts::append_percent_encoded(password_token_seen ? url.password : url.username,
                                                  b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (ends_authority) {
          // "user@" followed by an empty host fails.
          if (at_sign_seen && buffer.empty()) return failure(kUrlEmptyHost);
          // Read the authority again, from its start, as host and port.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        if (const bool port_follows = c == ':' && !inside_brackets;
            port_follows || ends_authority) {
          // The delimiter is reread by PathStart. A ":" is consumed here instead, since Port
          // starts after it.
          if (!port_follows) --pointer;
          // Only the other schemes may have an empty host, and then no port.
          if (buffer.empty() && (port_follows || special)) return failure(kUrlEmptyHost);
          auto host = parse_host(buffer, special);
          if (!host) return common::fail(std::move(host).error());
          url.host = std::move(host).value();
          buffer.clear();
          state = port_follows ? State::Port : State::PathStart;
        } else {
          // Tracking brackets makes "[::1]:80" split at the colon after "]".
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (ends_authority) {
          // An empty port, as in "h:/", leaves port absent.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Checked at each digit, so a long digit string fails before it can overflow;
              // "65536" fails at its last digit.
              if (port > 65535) return failure(kUrlInvalidPort);
            }
            // A port whose decimal text equals default_port for the scheme is dropped. Rebuilding
            // the number removes leading zeros, so "0080" compares as "80".
            if (std::to_string(port) != default_port(url.scheme)) {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          // Any other character, such as a letter, fails.
          return failure(kUrlInvalidPort);
        }
        break;

      case State::File:
      case State::FileSlash:
        // Up to two slashes or backslashes before the host; what comes earlier is path.
        if (state == State::File) url.host = std::string();
        if (c == '/' || c == '\\') {
          state = state == State::File ? State::FileSlash : State::FileHost;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || is_one_of(c, "/\\?#")) {
          // The delimiter is left for the next state.
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x" names a drive, not a host: the buffer is the path's first segment.
            state = State::Path;
          } else {
            if (!buffer.empty()) {
              auto host = parse_host(buffer, true);
              if (!host) return common::fail(std::move(host).error());
              url.host = *host == "localhost" ? std::string() : std::move(host).value();
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        // Special schemes always get a path and consume one leading separator. Other schemes may
        // end here with no path, or start a query or fragment.
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!starts_query_or_fragment() && c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool separator = c == '/' || (special && c == '\\');
          // ".." pops a segment. At the end of the path, with no separator after it, an empty
          // segment keeps the trailing slash, so "/a/b/.." gives "/a/".
          if (web_url_parts::is_double_dot_segment(buffer)) {
            url.shorten_path();
            if (!separator) url.segments.emplace_back();
          } else if (web_url_parts::is_single_dot_segment(buffer)) {
            if (!separator) url.segments.emplace_back();
          } else {
            // Only a file path's first segment is turned from "C|" into "C:".
            if (url.scheme == "file" && url.segments.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.segments.push_back(buffer);
          }
          buffer.clear();
          // Ends the path at "?" or "#". After a separator the state stays Path.
          starts_query_or_fragment();
        } else {
          // Bytes are encoded as they are buffered, so a space becomes "%20". This is why the dot
          // tests also accept the "%2e" forms.
          web_url_parts::append_percent_encoded(buffer, static_cast<char>(c), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (!starts_query_or_fragment() && c != kEof) {
          web_url_parts::append_percent_encoded(url.opaque, static_cast<char>(c),
                                                EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          // Special schemes also encode "'" in the query.
          web_url_parts::append_percent_encoded(
              *url.query, static_cast<char>(c),
              special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;

      case State::Fragment:
        if (c != kEof)
          web_url_parts::append_percent_encoded(*url.fragment, static_cast<char>(c),
                                                EncodeSet::Fragment);
        break;
    }
    // When a state steps back at kEof, pointer drops below size, so the next state also reads kEof
    // before the loop stops.
    if (pointer >= size) break;
  }
  return url;
}

// Each segment gets a leading "/": no segments give "", and one empty segment gives "/".
std::string path_text(const Parts& url) {
  if (url.opaque_path) return url.opaque;
  std::string path;
  for (const auto& segment : url.segments) path.append("/").append(segment);
  return path;
}

std::string serialise(const WebUrl& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    // The "@" is written only when there is user information. A password alone gives ":p@".
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out.append(":").append(url.password);
      out += '@';
    }
    out += *url.host;
    if (url.port) out.append(":").append(std::to_string(*url.port));
  }
  // Without a host, a path that starts with an empty segment would read back as an authority.
  if (!url.host && url.path.starts_with("//")) out += "/.";
  out += url.path;
  if (url.query) out.append("?").append(*url.query);
  if (url.fragment) out.append("#").append(*url.fragment);
  return out;
}

}  // namespace

// The path text is built from the segments before the fields are moved. href is serialised last,
// from the finished fields.
common::Result<WebUrl> parse_web_url(std::string_view input) {
  auto parsed = run_parser(preprocess(input));
  if (!parsed) return common::fail(std::move(parsed).error());
  Parts& parts = *parsed;
  WebUrl url;
  url.path = path_text(parts);
  url.scheme = std::move(parts.scheme);
  url.username = std::move(parts.username);
  url.password = std::move(parts.password);
  url.host = std::move(parts.host);
  url.port = parts.port;
  url.query = std::move(parts.query);
  url.fragment = std::move(parts.fragment);
  url.href = serialise(url);
  // An href longer than a uint32_t can count is refused.
  if (url.href.size() > std::numeric_limits<std::uint32_t>::max()) return failure(kUrlTooLong);
  return url;
}

}  // namespace shell
