/*
 * Runs HTTPS test servers and raw TCP peers for the update tests. A Service wraps a cpp-httplib
 * SSLServer listening on its own thread. Every GET is recorded under one mutex, then answered from
 * the path-to-Answer map, or walked down the built-in /redirect/N chain. A DrippingPeer accepts on
 * a loopback socket from one thread, holds each connection, and sends an opening then pieces on a
 * schedule. The free functions build addresses on the fixed host and a flat manifest body.
 */
#include "update_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace update_service {
namespace {

constexpr const char* kHost = "nuvro.example";
constexpr const char* kRedirectPrefix = "/redirect/";

// Pseudo-headers cpp-httplib adds to what the client sent.
bool added_by_server(const std::string& name) {
  // Dropping these keeps seen() to exactly the headers the client wrote, so tests can compare the
  // whole list.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// How long a peer's thread waits for a connection before it looks whether to end, or to send
// its next piece.
constexpr std::chrono::milliseconds kAcceptWait{20};

}  // namespace

std::unique_ptr<Service> Service::start(int port, Certificate certificate) {
  const bool trusted = certificate == Certificate::kTrusted;
  // Each kind of certificate has its own pair of variables; both must be set, or the calling test
  // fails and nullptr is returned.
  const char* cert = std::getenv(trusted ? "NUVRO_E2E_CERT" : "NUVRO_E2E_UNTRUSTED_CERT");
  const char* key = std::getenv(trusted ? "NUVRO_E2E_KEY" : "NUVRO_E2E_UNTRUSTED_KEY");
  if (!cert || !key) {
    ADD_FAILURE() << "the namespace's certificates are not named: run through scripts/e2e-netns.sh";
    return nullptr;
  }
  std::unique_ptr<Service> service(new Service(cert, key));
  // Binding before listening lets a taken port fail here, in the calling test, rather than
  // silently on the server thread.
  if (!service->server_.is_valid() || !service->server_.bind_to_port("127.0.0.1", port)) {
    ADD_FAILURE() << "the update service cannot listen on 127.0.0.1:" << port;
    return nullptr;
  }
  service->thread_ = std::thread([s = service.get()] { s->server_.listen_after_bind(); });
  while (!service->server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return service;
}

Service::Service(std::string cert, std::string key) : server_(cert.c_str(), key.c_str()) {
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  });
}

Service::~Service() {
  // listen_after_bind returns only after stop(), so the join would hang without it.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void Service::answer(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::vector<SeenRequest> Service::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::size_t Service::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& request : seen_) n += request.path == path ? 1 : 0;
  return n;
}

void Service::handle(const httplib::Request& request, httplib::Response& response) {
  SeenRequest seen{request.path, {}, {}};
  // The query is kept raw, without decoding, as the client put it in the target.
  if (const auto mark = request.target.find('?'); mark != std::string::npos) {
    seen.query = request.target.substr(mark + 1);
  }
  for (const auto& [name, value] : request.headers) {
    if (!added_by_server(name)) seen.headers.emplace_back(name, value);
  }
  std::unique_lock lock(mutex_);
  seen_.push_back(std::move(seen));

  // /redirect/N answers 302 to /redirect/N-1; e.g. /redirect/2 goes to /redirect/1, then
  // /redirect/0, which atoi reads as 0 and so is looked up in answers_ like any path.
  if (request.path.rfind(kRedirectPrefix, 0) == 0) {
    const int left =
        std::atoi(request.path.c_str() + std::char_traits<char>::length(kRedirectPrefix));
    if (left > 0) {
      response.status = 302;
      response.set_header("Location", kRedirectPrefix + std::to_string(left - 1));
      return;
    }
  }
  const auto found = answers_.find(request.path);
  if (found == answers_.end()) {
    response.status = 404;
    return;
  }
  // Copied so that the lock can be released. A long delay then never holds up other requests, or
  // answer() and seen() calls, and answer() may replace the entry meanwhile.
  const Answer answer = found->second;
  lock.unlock();
  std::this_thread::sleep_for(answer.delay);
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  // An empty body sets no content, so a 204 or a redirect carries none.
  if (!answer.body.empty()) response.set_content(answer.body, answer.content_type);
}

DrippingPeer::DrippingPeer(int port, std::string opening, std::string piece,
                           std::chrono::milliseconds interval)
    : opening_(std::move(opening)),
      piece_(std::move(piece)),
      interval_(interval),
      listener_(system::listen_on_loopback(port)) {
  // With no listener no thread starts, and accepted() stays 0.
  if (listener_ == system::kNoSocket) {
    ADD_FAILURE() << "the peer cannot listen on port " << port;
    return;
  }
  thread_ = std::thread([this] {
    struct Dripping {
      system::Socket socket;
      std::chrono::steady_clock::time_point next;
    };
    std::vector<Dripping> dripping;
    bool failed = false;
    while (!stopping_ && !failed) {
      // Each wait is bounded by kAcceptWait, so stopping_ and due pieces are looked at about every
      // 20 ms even with no new connection.
      const system::Socket held = system::accept_within(listener_, kAcceptWait, failed);
      const auto now = std::chrono::steady_clock::now();
      if (held != system::kNoSocket) {
        {
          std::lock_guard lock(mutex_);
          held_.push_back(held);
        }
        // A connection whose opening could not be sent, or with no piece, is still held and
        // counted but never dripped to.
        if (system::send_all(held, opening_) && !piece_.empty()) {
          dripping.push_back({held, now + interval_});
        }
      }
      // A connection that takes no more (its client gone, or hung up on) drips no more.
      std::erase_if(dripping, [&](Dripping& connection) {
        if (now < connection.next) return false;
        // The schedule advances from its own time, not from now: with a 100 ms interval due at 100
        // ms and sent at 120 ms, the next is due at 200 ms.
        connection.next += interval_;
        return !system::send_all(connection.socket, piece_);
      });
    }
  });
}

DrippingPeer::~DrippingPeer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ != system::kNoSocket) system::close_socket(listener_);
  // The thread has been joined, so held_ is read here without the lock.
  for (const auto socket : held_) system::close_socket(socket);
}

void DrippingPeer::hang_up() {
  std::lock_guard lock(mutex_);
  // Sockets stay in held_, so accepted() still counts them and the destructor still closes them.
  for (const auto socket : held_) system::hang_up(socket);
}

std::size_t DrippingPeer::accepted() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::string url(const std::string& path_and_query) {
  return std::string("https://") + kHost + path_and_query;
}

std::string url_on_port(int port, const std::string& path_and_query) {
  return std::string("https://") + kHost + ":" + std::to_string(port) + path_and_query;
}

std::string plain_url_on_port(int port, const std::string& path_and_query) {
  return std::string("http://") + kHost + ":" + std::to_string(port) + path_and_query;
}

std::string flat_manifest(const std::string& version, const char* notes_json) {
  std::string text = "{\"version\":\"" + version + "\"";
  // The notes text is inserted verbatim as JSON; only nullptr leaves the key out.
  if (notes_json) text += std::string(",\"notes\":") + notes_json;
  text +=
      ",\"pub_date\":\"2026-11-28T09:30:00Z\",\"url\":\"https://nuvro.example/files/setup.exe\","
      "\"signature\":\"c2lnbmF0dXJl\"}";
  return text;
}

}  // namespace update_service
