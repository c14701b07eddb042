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

constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A scheme is a letter, then letters, digits, "+", "-" or ".", then ":".
bool starts_with_scheme(std::string_view text) {
  if (text.empty() || !is_ascii_letter(text.front())) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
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
    if (!value) return common::fail(std::move(value).error());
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

common::Result<Url> parse_absolute_url(std::string_view text) {
  if (!starts_with_scheme(text)) return common::fail(std::string(kRelativeWithoutBase));
  return parse_url(text);
}

}  // namespace shell
