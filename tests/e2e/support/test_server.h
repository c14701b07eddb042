#pragma once
// The web the till sees in the end-to-end namespace: one server behind every test host name,
// https on 443 and 8443, plain http on 80. It serves the page of the current scenario at the
// till's address, the harness's other pages under /e2e/, and collects what pages report.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace e2e {

// One POST to /report: what a page saw, in its own words.
struct Report {
  std::string kind;           // what the page reports on, chosen by the page ("top", "frame", ...)
  std::string origin;         // scheme://host[:port] of the reporting page, from the request itself
  std::string href;           // the page's location.href, as the page gave it
  double page_time_ms = 0;    // the page's clock (performance.timeOrigin + performance.now())
  double received_at_ms = 0;  // CLOCK_REALTIME when the server took the report
  nlohmann::json data;        // the rest of what the page sent
};

struct ServerOptions {
  std::filesystem::path cert, key;  // PEM, valid for every test host name
  std::filesystem::path pages_dir;  // <scenario>.html files and everything served under /e2e/
  int https_port = 443;
  int https_alt_port = 8443;  // the maker's host on a port of its own
  int http_port = 80;
  // Sent with the page at the till's address, e.g. the two headers that make it cross-origin
  // isolated.
  std::vector<std::pair<std::string, std::string>> page_headers;
};

// How the update service (/docs/pos/latest.json on every origin) answers one request.
struct UpdateAnswer {
  int status = 404;
  std::string body;  // sent as application/json
  // Held without an answer until release_update_hang() (or the server stops), then answered
  // with status and body.
  bool hang = false;
};

class TestServer {
 public:
  static common::Result<std::unique_ptr<TestServer>> start(const ServerOptions& options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // From now on the till's address (/restaurant-pos on every origin) serves
  // <pages_dir>/<scenario>.html; reports of earlier scenarios are dropped.
  void set_scenario(std::string_view scenario);

  // From now on that scenario's page goes without "Cache-Control: no-store", which every other
  // page has: the engine may then keep it in its back-forward cache.
  void serve_cacheable(std::string_view scenario);

  // The first report of `kind` (and, when given, from `origin`) not yet taken by an earlier
  // wait; waits up to `timeout` for it to arrive.
  std::optional<Report> wait_for(std::string_view kind, std::chrono::milliseconds timeout,
                                 std::string_view origin = {});
  std::vector<Report> reports() const;

  // The update service answers its next requests with these, in order, then 404 as it does
  // until this is called. Set before the program starts, they answer its start-up check too.
  void set_update_answers(std::vector<UpdateAnswer> answers);
  // Lets one held answer go: the one held now, or the next one to be held.
  void release_update_hang();
  // From now on /files/<name> on every origin serves these bytes as application/octet-stream
  // (release downloads); any other name is 404 Not Found.
  void set_downloads(std::map<std::string, std::string> files);
  // While refusing, nothing listens on the https port (443): connections are refused. The
  // alternative port and plain http stay.
  common::Result<void> refuse_https(bool refusing);
  // Every request the server answered, "GET https://nuvro.example/restaurant-pos" and so on,
  // for the failure messages of tests.
  std::vector<std::string> request_log() const;

  struct Impl;

 private:
  explicit TestServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Milliseconds since 1970 on CLOCK_REALTIME, the clock pages stamp their reports with.
double realtime_ms();

}  // namespace e2e
