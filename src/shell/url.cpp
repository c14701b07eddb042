#include "shell/url.h"

#include <curl/curl.h>

#include <memory>

namespace shell {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// The codes with which curl says a part is simply absent; an absent part is the empty string.
bool is_absent(CURLUcode code) {
  switch (code) {
    case CURLUE_NO_USER:
    case CURLUE_NO_PASSWORD:
    case CURLUE_NO_HOST:
    case CURLUE_NO_PORT:
    case CURLUE_NO_QUERY:
    case CURLUE_NO_FRAGMENT:
    case CURLUE_NO_ZONEID:
      return true;
    default:
      return false;
  }
}

common::Result<std::string> get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  CurlText out;
  CURLUcode code = curl_url_get(handle, part, &out.text, flags);
  if (code == CURLUE_OK) return std::string(out.text ? out.text : "");
  if (is_absent(code)) return std::string();
  return common::fail(curl_url_strerror(code));
}

void to_ascii_lower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Bytes that a WHATWG serializer never leaves bare in a component: the C0 controls, space, DEL,
// everything outside ASCII, and the component's own set.
bool written_as_is(std::string_view component, std::string_view escaped) {
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || escaped.find(c) != std::string_view::npos) return false;
  }
  return true;
}

// The percent-encode sets of the URL standard. A backslash is a path separator in the addresses
// of special schemes, so no canonical path or user information holds one.
constexpr std::string_view kUserinfoSet = "\"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kPathSet = "\"#<>?`{}\\";
constexpr std::string_view kQuerySet = "\"#<>'";
constexpr std::string_view kFragmentSet = "\"<>`";

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A host whose last label is a number is an IPv4 address to the standard, which writes it as
// four decimal parts without leading zeros.
bool is_canonical_ipv4_or_name(std::string_view host) {
  // A trailing dot ends no label: the number test is of the label before it.
  const std::string_view labels =
      host.size() > 1 && host.back() == '.' ? host.substr(0, host.size() - 1) : host;
  std::string_view last = labels;
  if (auto dot = labels.find_last_of('.'); dot != std::string_view::npos) {
    last = labels.substr(dot + 1);
  }
  const bool number = is_digits(last) || (last.size() >= 2 && last[0] == '0' && last[1] == 'x');
  if (!number)
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-._") ==
           std::string_view::npos;
  int parts = 0;
  for (std::size_t at = 0; at <= host.size();) {
    std::size_t end = host.find('.', at);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(at, end - at);
    if (!is_digits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    at = end + 1;
  }
  return parts == 4;
}

bool is_canonical_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    // curl writes an IPv6 address back in its shortest form; an embedded IPv4 tail is written
    // otherwise by the standard.
    return host.back() == ']' && host.size() > 2 &&
           host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdef:") ==
               std::string_view::npos;
  }
  return is_canonical_ipv4_or_name(host);
}

bool is_dot_segment(std::string_view segment) {
  std::string lower(segment);
  to_ascii_lower(lower);
  return lower == "." || lower == ".." || lower == "%2e" || lower == ".%2e" || lower == "%2e." ||
         lower == "%2e%2e";
}

bool has_dot_segment(std::string_view path) {
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at && is_dot_segment(path.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// Kept here rather than asked of curl, whose idea of a default depends on the protocols it was
// built with.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

common::Result<Url> parse_url(std::string_view text) {
  // curl reads a C string: an embedded NUL would silently cut the address short.
  if (text.find('\0') != std::string_view::npos) {
    return common::fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  UrlHandle handle(curl_url());
  if (!handle) return common::fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  const std::string input(text);
  CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return common::fail(curl_url_strerror(code));

  Url url;
  struct Field {
    std::string* target;
    CURLUPart part;
    unsigned flags;
  };
  // Hosts come back in their ASCII (punycode) form, as a browser serialises them; a host curl
  // cannot convert is an address we cannot compare, so it fails the parse.
  const Field fields[] = {
      {&url.scheme, CURLUPART_SCHEME, 0},     {&url.username, CURLUPART_USER, 0},
      {&url.password, CURLUPART_PASSWORD, 0}, {&url.host, CURLUPART_HOST, CURLU_PUNYCODE},
      {&url.port, CURLUPART_PORT, 0},         {&url.path, CURLUPART_PATH, 0},
      {&url.query, CURLUPART_QUERY, 0},       {&url.fragment, CURLUPART_FRAGMENT, 0},
  };
  for (const Field& field : fields) {
    auto value = get_part(handle.get(), field.part, field.flags);
    if (!value) return common::pass_error(std::move(value));
    *field.target = std::move(value).value();
  }
  // A zone identifier has no place in a web address; curl keeps it apart from the host, so
  // ignoring it would let "[fe80::1%25x]" pass for "[fe80::1]".
  auto zone = get_part(handle.get(), CURLUPART_ZONEID);
  if (!zone || !zone->empty()) return common::fail(curl_url_strerror(CURLUE_BAD_IPV6));

  to_ascii_lower(url.scheme);
  to_ascii_lower(url.host);
  if (!url.port.empty() && url.port == default_port(url.scheme)) url.port.clear();
  // Not `= "/"`: GCC 12 warns there, falsely, of an overlapping copy (-Wrestrict).
  if (url.path.empty()) url.path.push_back('/');
  url.href.assign(text);
  return url;
}

common::Result<Url> parse_canonical_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return url;
  const Url& u = *url;
  const bool components_canonical =
      written_as_is(u.username, kUserinfoSet) && written_as_is(u.password, kUserinfoSet) &&
      is_canonical_host(u.host) && written_as_is(u.path, kPathSet) && !has_dot_segment(u.path) &&
      written_as_is(u.query, kQuerySet) && written_as_is(u.fragment, kFragmentSet);
  if (!components_canonical) return common::fail(kNotCanonical);
  // Written back as the standard serializes it, the text must come out unchanged: no default
  // port, no empty user information, query or fragment, the scheme and the host in lower case.
  std::string written = u.scheme + "://";
  if (!u.username.empty() || !u.password.empty()) {
    written += u.username;
    if (!u.password.empty()) written.append(":").append(u.password);
    written += '@';
  }
  written += u.host;
  if (!u.port.empty()) written.append(":").append(u.port);
  written += u.path;
  if (!u.query.empty()) written.append("?").append(u.query);
  if (!u.fragment.empty()) written.append("#").append(u.fragment);
  if (written != text) return common::fail(kNotCanonical);
  return url;
}

}  // namespace shell
