#pragma once
// One HTTP exchange as the runtime's I/O side carries it. Every request gets a client of its own
// (a fresh libcurl easy handle, a fresh connection, nothing cached from an earlier request), with
// the certificate and host name verified, HTTP/1.1 only, TCP keepalive, and libcurl's default
// proxy handling (the proxy variables of the environment). Once the connection is set up, a
// request without a stall limit waits for its answer as long as the peer keeps the connection.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct HttpHeader {
  std::string name;   // as the server wrote it
  std::string value;  // without surrounding white space
};

// The status line and header lines of the answer the request ends with (after any redirects
// that were followed).
struct HttpResponseHead {
  int status = 0;
  std::string effective_url;  // the address that gave this answer
  std::vector<HttpHeader> headers;

  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;       // empty when the body went to on_chunk or was not read
  bool body_read = true;  // false when on_head declined the body
};

// The longest a transfer waits without progress: for its connection to be set up (name, TCP and
// TLS handshake), and, under a stall limit, for its next byte.
inline constexpr long kNoProgressSeconds = 60;

// A transfer that stops when no byte of the answer arrives for `seconds`; when its head is not
// complete `seconds` after its connection was set up; or when its answer, in any of the
// successive spans of `seconds` counted from its first byte, brings fewer than
// `min_bytes_per_second` times `seconds` bytes. The answer is every byte the peer sends back:
// the head, any interim (1xx) answers before it, redirects' heads and the body.
struct StallLimit {
  long seconds = kNoProgressSeconds;
  long min_bytes_per_second = 0;
};

struct HttpRequest {
  std::string url;  // absolute; sent as given
  // Header lines of the request's own, "Name: value", sent in this order. An Accept line here
  // replaces libcurl's "Accept: */*"; nothing else is added but what HTTP/1.1 requires (Host).
  std::vector<std::string> headers;
  // Redirects (301, 302, 303, 307 and 308 with a Location) followed in a row; 0 follows none.
  // Any other answer, a 3xx without a usable Location included, is the answer.
  long max_redirects = 0;
  // The connection (name resolution, TCP, TLS) is set up within this time or the request fails.
  long connect_seconds = kNoProgressSeconds;
  std::optional<StallLimit> stall_limit;
  std::optional<std::uint64_t> max_body_bytes;
  // Both run on the runtime's I/O thread, which carries every transfer of the process: they must
  // return quickly and must not wait.
  // Called once the final head has arrived; false ends the exchange without reading the body.
  std::function<bool(const HttpResponseHead&)> on_head;
  // When set, the body arrives here chunk by chunk instead of in HttpResponse::body; false stops
  // the transfer (HttpError::Kind::Aborted).
  std::function<bool(std::string_view chunk)> on_chunk;
};

struct HttpError {
  enum class Kind {
    Builder,   // the client could not be set up; nothing was sent
    Send,      // no answer head: name resolution, connection, TLS, a broken answer
    Redirect,  // more redirects in a row than the request allows
    Body,      // the head arrived, the body could not be read to its end
    Stalled,   // no byte for the stall limit's time (its connection set-up included)
    TooSlow,   // the answer fell below the stall limit's rate, or its head came too late
    TooLarge,  // the body passed max_body_bytes
    Aborted,   // on_chunk asked to stop
  };
  Kind kind = Kind::Send;
  std::string url;     // the request's address; for Body and later kinds the answer's address
  std::string detail;  // libcurl's own description, for diagnostics; not part of message()

  // "builder error"; "error sending request for url (…)"; "error following redirect for url
  // (…)"; "request or response body error for url (…)" for the body kinds.
  std::string message() const;
};

}  // namespace shell
