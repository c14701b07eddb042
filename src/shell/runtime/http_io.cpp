#include "shell/runtime/http_io.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace shell {

namespace {

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "request or response body error";
constexpr const char* kShutDown = "the runtime is shutting down";
constexpr const char* kAllowedProtocols = "http,https";
// A peer that vanishes without a word (a cable pulled, a router that forgets the connection)
// is found by the probes: a request waiting on a live server is never cut off, one waiting on a
// dead one ends after the idle time and the system's count of unanswered probes.
constexpr long kKeepAliveIdleSeconds = 60;
constexpr long kKeepAliveIntervalSeconds = 10;
constexpr long kTrustStoreReuseSeconds = 60;
// curl_multi_poll also wakes for libcurl's own timers; with nothing to do it sleeps this long.
constexpr int kIdlePollMs = INT_MAX;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The multi handle takes with it libcurl's reading of the trust store (the parsed certificates
// of the system bundle) and anything else it kept between transfers; the heaps' free pages,
// which that reading and the transfers' TLS state leave on the I/O thread's heap and the main
// one, go back to the system.
void release_idle_memory(CURLM* retired) {
  curl_multi_cleanup(retired);
  platform::release_free_heap_pages();
}

void init_curl_once() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) throw std::runtime_error("libcurl could not be initialised");
}

}  // namespace

std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
  for (const auto& line : headers) {
    if (iequals(line.name, name)) return std::string_view(line.value);
  }
  return std::nullopt;
}

std::string HttpError::message() const {
  std::string_view what;
  switch (kind) {
    case Kind::Builder:
      return std::string(kBuilderError);
    case Kind::Send:
      what = kSendError;
      break;
    case Kind::Redirect:
      what = kRedirectError;
      break;
    case Kind::Body:
    case Kind::Stalled:
    case Kind::TooSlow:
    case Kind::TooLarge:
    case Kind::Aborted:
      what = kBodyError;
      break;
  }
  std::string text(what);
  text += " for url (";
  text += url;
  text += ')';
  return text;
}

using Clock = std::chrono::steady_clock;

// The answers that are redirects; any other 3xx is an answer like a 4xx.
bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The address a Location names, read against the address that gave it, as libcurl reads it
// when it follows a redirect itself; nothing when it names no address.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::optional<std::string> target;
  char* text = nullptr;
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
          CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    target = text;
    curl_free(text);
  }
  curl_url_cleanup(url);
  return target;
}

struct Transfer {
  HttpRequest request;
  std::string url;  // the address being asked: the request's, then each redirect's
  long redirects = 0;
  std::optional<std::string> redirect_to;  // set when the head just received is a redirect
  bool too_many_redirects = false;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  HttpResponse response;
  std::vector<HttpHeader> block;  // the header block being received
  bool head_done = false;
  bool body_declined = false;
  bool too_large = false;
  bool aborted = false;
  std::uint64_t body_bytes = 0;

  // The stall limit's account, kept on the I/O thread.
  enum class Stall { kNone, kNoByte, kTooSlow };
  Stall stall = Stall::kNone;
  Clock::time_point last_byte{};
  // From the moment the exchange's connection is set up until its head is complete.
  std::optional<Clock::time_point> head_due;
  bool answer_started = false;
  Clock::time_point span_start{};
  std::uint64_t span_bytes = 0;

  std::optional<HttpResult> result;
  Executor* executor = nullptr;
  std::coroutine_handle<> waiter;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  // Where the head just received sends the request next, when it is a redirect to follow.
  std::optional<std::string> redirect_target(long code) const {
    if (request.max_redirects <= 0 || !is_redirect(code)) return std::nullopt;
    for (const auto& line : block) {
      if (!iequals(line.name, "location")) continue;
      if (line.value.empty()) return std::nullopt;
      return resolve_location(url, line.value);
    }
    return std::nullopt;
  }

  // false stops the transfer
  bool end_of_block() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) {  // an interim answer; the real one follows on the same connection
      block.clear();
      return true;
    }
    // The I/O loop follows a redirect once this exchange has stopped; its body is not read.
    if (auto target = redirect_target(code)) {
      block.clear();
      if (redirects >= request.max_redirects) {
        too_many_redirects = true;
      } else {
        redirect_to = std::move(target);
      }
      return false;
    }
    head_done = true;
    head_due.reset();
    response.head.status = static_cast<int>(code);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    response.head.effective_url = effective ? effective : url;
    response.head.headers = std::move(block);
    block.clear();
    if (request.on_head && !guarded([&] { return request.on_head(response.head); })) {
      if (!aborted) {
        body_declined = true;
        response.body_read = false;
      }
      return false;
    }
    reserve_declared_length();
    return true;
  }

  // A body of declared length, for a request that bounds what it holds, gets its room at once:
  // grown by doubling, a 50 MB body would need twice its size at the moment it is copied. The
  // length only sizes the room; the body is still whatever arrives, and the bound still applies.
  void reserve_declared_length() {
    if (request.on_chunk || !request.max_body_bytes) return;
    const auto declared = response.head.header("content-length");
    if (!declared) return;
    std::uint64_t length = 0;
    const auto [end, error] =
        std::from_chars(declared->data(), declared->data() + declared->size(), length);
    if (error != std::errc() || end != declared->data() + declared->size()) return;
    try {
      response.body.reserve(std::min(length, *request.max_body_bytes));
    } catch (...) {
      // Without the room the body simply grows as it arrives.
    }
  }

  // Nothing may unwind through libcurl: a callback that throws stops its transfer (Aborted).
  template <class F>
  bool guarded(F&& callback) {
    try {
      return callback();
    } catch (...) {
      aborted = true;
      return false;
    }
  }

  // The next redirect's exchange, on the same handle; false when the handle refuses its address.
  bool follow_redirect() {
    url = std::move(*redirect_to);
    redirect_to.reset();
    ++redirects;
    head_due.reset();  // the next exchange's connection sets it again
    response = HttpResponse{};
    block.clear();
    body_bytes = 0;
    error[0] = '\0';
    return curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
  }

  void begin(Clock::time_point now) { last_byte = now; }

  // Closes the answer's spans that have ended by `now`; false when one of them fell short.
  bool close_spans(Clock::time_point now) {
    const auto& limit = *request.stall_limit;
    if (!answer_started || limit.min_bytes_per_second <= 0) return true;
    const auto span = std::chrono::seconds(limit.seconds);
    const auto least = static_cast<std::uint64_t>(limit.min_bytes_per_second) *
                       static_cast<std::uint64_t>(limit.seconds);
    while (now - span_start >= span) {
      if (span_bytes < least) {
        stall = Stall::kTooSlow;
        return false;
      }
      span_start += span;
      span_bytes = 0;
    }
    return true;
  }

  // Every byte of the answer counts alike, of its head, of an interim answer or of its body: a
  // peer that drips header lines or endless 1xx answers is held to the same rate as a body.
  // false when the transfer must stop.
  bool note_bytes(std::size_t length) {
    if (!request.stall_limit) return true;
    const auto now = Clock::now();
    last_byte = now;
    if (!answer_started) {
      answer_started = true;
      span_start = now;
    }
    if (!close_spans(now)) return false;
    span_bytes += length;
    return true;
  }

  // Whether the stall limit ends the transfer at `now`; a byte that is overdue counts first.
  bool stalled(Clock::time_point now) {
    if (!request.stall_limit) return false;
    if (now - last_byte >= std::chrono::seconds(request.stall_limit->seconds)) {
      stall = Stall::kNoByte;
      return true;
    }
    if (head_due && now >= *head_due) {
      // A head still under way a whole span after its connection was set up has brought
      // nothing of the file in that span, however many head lines came: for the download that
      // is a transfer too slow. Without any byte of the answer it is the no-byte case.
      stall = answer_started ? Stall::kTooSlow : Stall::kNoByte;
      return true;
    }
    return !close_spans(now);
  }

  // When the stall limit must next be looked at; nothing without one.
  std::optional<Clock::time_point> next_stall_check() const {
    if (!request.stall_limit) return std::nullopt;
    const auto span = std::chrono::seconds(request.stall_limit->seconds);
    auto at = last_byte + span;
    if (head_due) at = std::min(at, *head_due);
    if (answer_started && request.stall_limit->min_bytes_per_second > 0) {
      at = std::min(at, span_start + span);
    }
    return at;
  }

  // The connection is set up (its TLS handshake and any proxy tunnel done) and the request is
  // about to be sent: from now on the head has one span of the stall limit to arrive whole.
  static int on_connected(void* self, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(self);
    t.head_due = Clock::now() + std::chrono::seconds(t.request.stall_limit->seconds);
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (!t.note_bytes(length)) return 0;
    const std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
      t.block.clear();
    } else if (line == "\r\n" || line == "\n") {
      if (!t.end_of_block()) return 0;
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !t.block.empty()) {
      t.block.back().value += ' ';
      t.block.back().value += trim(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      t.block.push_back(
          {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (!t.head_done && !t.end_of_block()) return 0;
    if (!t.note_bytes(length)) return 0;
    t.body_bytes += length;
    if (t.request.max_body_bytes && t.body_bytes > *t.request.max_body_bytes) {
      t.too_large = true;
      return 0;
    }
    if (t.request.on_chunk) {
      if (!t.guarded([&] { return t.request.on_chunk(std::string_view(data, length)); })) {
        t.aborted = true;
        return 0;
      }
    } else {
      t.response.body.append(data, length);
    }
    return length;
  }

  HttpResult outcome(CURLcode code) {
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && body_declined)) {
      return std::move(response);
    }
    HttpError failure;
    failure.detail = curl_easy_strerror(code);
    if (error[0] != '\0') {
      failure.detail += ": ";
      failure.detail += error;
    }
    using Kind = HttpError::Kind;
    if (too_large) {
      failure.kind = Kind::TooLarge;
    } else if (aborted) {
      failure.kind = Kind::Aborted;
    } else if (too_many_redirects) {
      failure.kind = Kind::Redirect;
    } else if (stall == Stall::kTooSlow) {
      failure.kind = Kind::TooSlow;
    } else if (stall == Stall::kNoByte ||
               (code == CURLE_OPERATION_TIMEDOUT && request.stall_limit)) {
      // The second: a connection not set up in time, before any byte came.
      failure.kind = Kind::Stalled;
    } else if (head_done) {
      failure.kind = Kind::Body;
    } else {
      failure.kind = Kind::Send;
    }
    const bool answered = failure.kind != Kind::Send && failure.kind != Kind::Redirect;
    failure.url = answered ? response.head.effective_url : request.url;
    return common::fail(std::move(failure));
  }
};

void TransferDeleter::operator()(Transfer* transfer) const {
  delete transfer;
}

HttpIo::HttpIo() {
  init_curl_once();
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("libcurl could not make its multi handle");
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (...) {
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
    throw;
  }
}

HttpIo::~HttpIo() {
  stop();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpIo::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
  }
  if (thread_.joinable()) thread_.join();
}

void HttpIo::release_when_idle() {
  std::lock_guard lock(mutex_);
  release_requested_ = true;
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void* HttpIo::renew_multi() {
  CURLM* fresh = curl_multi_init();
  if (!fresh) return nullptr;
  void* retired = multi_;
  multi_ = fresh;
  return retired;
}

common::Result<TransferPtr, HttpError> HttpIo::prepare(HttpRequest request) {
  TransferPtr transfer(new Transfer());
  transfer->request = std::move(request);
  transfer->url = transfer->request.url;
  Transfer& t = *transfer;
  const auto builder_error = [&t](const char* what) {
    return common::fail(HttpError{HttpError::Kind::Builder, t.request.url, what});
  };
  t.easy = curl_easy_init();
  if (!t.easy) return builder_error("curl_easy_init failed");
  for (const auto& line : t.request.headers) {
    curl_slist* grown = curl_slist_append(t.header_list, line.c_str());
    if (!grown) return builder_error("curl_slist_append failed");
    t.header_list = grown;
  }

  CURL* e = t.easy;
  bool ok = true;
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kAllowedProtocols));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols));
  set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  // libcurl would follow any 3xx with a Location; the I/O loop follows the redirects alone.
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  // A client of its own: no connection, name or TLS session outlives the request.
  set(curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L));
  set(curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L));
  set(curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L));
  set(curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L));
  // The set-up ends with the TLS handshake: a peer that accepts and never speaks is given up.
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, t.request.connect_seconds));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds));
  // Reading the system's trust store costs tens of milliseconds, on the one I/O thread, at
  // every handshake; libcurl shares it between the transfers of its multi handle, but only
  // when it comes from the bundle file alone. The hashed folder holds the same certificates,
  // so it is left out when there is a bundle; a burst of checks then reads the store once,
  // and a check that comes minutes later reads it afresh.
  char* bundle = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle && *bundle) {
    // A TLS backend that reads no folder (Windows' Schannel) refuses the option: it has none
    // to leave out, and the request goes on.
    const CURLcode no_folder = curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    set(no_folder == CURLE_NOT_BUILT_IN ? CURLE_OK : no_folder);
    set(curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, kTrustStoreReuseSeconds));
  }
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, &t));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
  if (t.request.stall_limit) {
    set(curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_connected));
    set(curl_easy_setopt(e, CURLOPT_PREREQDATA, &t));
  }
  if (!ok) return builder_error("curl_easy_setopt failed");
  return transfer;
}

void HttpIo::start(Transfer& transfer, Executor& executor, std::coroutine_handle<> waiter) {
  transfer.executor = &executor;
  transfer.waiter = waiter;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      incoming_.push_back(&transfer);
      curl_multi_wakeup(static_cast<CURLM*>(multi_));
      return;
    }
  }
  finish(transfer, CURLE_ABORTED_BY_CALLBACK);
}

HttpResult HttpIo::take_result(Transfer& transfer) {
  return std::move(*transfer.result);
}

void HttpIo::finish(Transfer& transfer, int code) {
  if (code == CURLE_ABORTED_BY_CALLBACK && !transfer.aborted) {
    transfer.result.emplace(common::fail(
        HttpError{HttpError::Kind::Send, transfer.request.url, std::string(kShutDown)}));
  } else {
    transfer.result.emplace(transfer.outcome(static_cast<CURLcode>(code)));
  }
  // The waiter may run, and free the transfer, as soon as it is posted.
  transfer.executor->post(transfer.waiter);
}

int HttpIo::end_stalled() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  const auto now = Clock::now();
  std::optional<Clock::time_point> next;
  for (auto it = active_.begin(); it != active_.end();) {
    Transfer* t = *it;
    if (t->stalled(now)) {
      curl_multi_remove_handle(multi, t->easy);
      it = active_.erase(it);
      finish(*t, CURLE_OPERATION_TIMEDOUT);
      continue;
    }
    if (const auto at = t->next_stall_check(); at && (!next || *at < *next)) next = at;
    ++it;
  }
  if (!next) return kIdlePollMs;
  // Rounded up, so that the loop does not wake just before the moment and sleep again.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, kIdlePollMs));
}

void HttpIo::loop() {
  mark_as_runtime_thread();
  for (;;) {
    std::vector<Transfer*> added;
    bool stop = false;
    void* retired = nullptr;
    {
      std::lock_guard lock(mutex_);
      added.swap(incoming_);
      stop = stopping_;
      // Before the transfers just handed over join it, so that they find the I/O side already
      // released; swapped under the lock, so that every later wake-up reaches the new handle.
      if (release_requested_ && active_.empty() && !stop) {
        release_requested_ = false;
        retired = renew_multi();
      }
    }
    if (retired) release_idle_memory(static_cast<CURLM*>(retired));
    CURLM* multi = static_cast<CURLM*>(multi_);  // only this thread replaces it
    for (Transfer* t : added) {
      t->begin(Clock::now());
      if (curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
        active_.push_back(t);
      } else {
        finish(*t, CURLE_FAILED_INIT);
      }
    }
    if (stop) {
      for (Transfer* t : active_) {
        curl_multi_remove_handle(multi, t->easy);
        finish(*t, CURLE_ABORTED_BY_CALLBACK);
      }
      active_.clear();
      return;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      Transfer* t = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      curl_multi_remove_handle(multi, easy);
      if (t->redirect_to) {
        if (t->follow_redirect() && curl_multi_add_handle(multi, easy) == CURLM_OK) continue;
        std::erase(active_, t);
        finish(*t, CURLE_FAILED_INIT);
        continue;
      }
      std::erase(active_, t);
      finish(*t, code);
    }
    if (active_.empty()) {
      // A release asked for while the last transfer was under way takes place now, not at the
      // next wake-up, which may be hours away.
      std::lock_guard lock(mutex_);
      if (release_requested_) continue;
    }
    curl_multi_poll(multi, nullptr, 0, end_stalled(), nullptr);
  }
}

}  // namespace shell
