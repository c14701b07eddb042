#pragma once
// A stand-in update service: HTTPS on 127.0.0.1:443 with the namespace's test certificate,
// answering each path as the test tells it and keeping every request it saw; a peer that
// accepts connections and never says a word, or drips an answer that never ends; and a port
// where nothing listens.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "system_support.h"

namespace update_service {

inline constexpr int kHttpsPort = 443;
inline constexpr int kSilentPort = 8444;
inline constexpr int kRefusingPort = 8445;
// For a silent peer that must outlive its test (its waiting checks end only with the process).
inline constexpr int kLastingSilentPort = 8446;
inline constexpr int kDrippingPort = 8448;

struct SeenRequest {
  std::string path;
  std::string query;                                         // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // as the client sent them
};

struct Answer {
  Answer(int status = 200, std::string body = {}, std::string content_type = "application/json")
      : status(status), body(std::move(body)), content_type(std::move(content_type)) {}
  int status;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  // How long the service holds the request before it answers (the connection already set up).
  std::chrono::milliseconds delay{0};
};

// A port of its own for a service whose certificate no trusted CA signed.
inline constexpr int kUntrustedPort = 8447;

class Service {
 public:
  enum class Certificate { kTrusted, kUntrusted };
  // Fails the calling test (and returns nothing) when the certificate is not there.
  static std::unique_ptr<Service> start(int port = kHttpsPort,
                                        Certificate certificate = Certificate::kTrusted);
  ~Service();

  void answer(const std::string& path, Answer answer);
  std::vector<SeenRequest> seen() const;
  std::size_t count(const std::string& path) const;

 private:
  Service(std::string cert, std::string key);
  void handle(const httplib::Request& request, httplib::Response& response);

  httplib::SSLServer server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<SeenRequest> seen_;
};

// Takes connections and holds them open, reading nothing: to each it sends `opening` at once,
// then `piece` once every `interval` (nothing more when the piece is empty), and never ends its
// answer.
class DrippingPeer {
 public:
  explicit DrippingPeer(int port, std::string opening = {}, std::string piece = {},
                        std::chrono::milliseconds interval = {});
  ~DrippingPeer();
  std::size_t accepted() const;
  // Ends every held connection, as a peer that finally gives up does.
  void hang_up();

 private:
  const std::string opening_;
  const std::string piece_;
  const std::chrono::milliseconds interval_;
  system::Socket listener_ = system::kNoSocket;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<system::Socket> held_;
};

// Takes connections and holds them open without reading or writing.
class SilentPeer : public DrippingPeer {
 public:
  explicit SilentPeer(int port = kSilentPort) : DrippingPeer(port) {}
};

// "https://nuvro.example" + path_and_query
std::string url(const std::string& path_and_query);
std::string url_on_port(int port, const std::string& path_and_query);
// "http://nuvro.example:port" + path_and_query
std::string plain_url_on_port(int port, const std::string& path_and_query);

// A flat manifest of `version` with optional notes ("null" leaves the key out).
std::string flat_manifest(const std::string& version, const char* notes_json = nullptr);

}  // namespace update_service
