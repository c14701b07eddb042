/*
 * Start listens on the two https ports and the plain http port with one httplib server each, every
 * server with the same routes over one shared Impl. A mutex guards what the route handlers and the
 * TestServer methods both touch: the scenario, the reports and their taken flags, the request log,
 * the queued update answers, the downloads and the count of hang releases. A posted report wakes
 * waiters through the arrived condition variable, which also lets held update answers go. Each
 * server listens on a thread of its own, and stop or the destructor ends and joins them all.
 */
#include "test_server.h"

#include <httplib.h>
#include <time.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

constexpr std::string_view kTillPath = "/restaurant-pos";
constexpr std::string_view kUpdatePath = "/docs/pos/latest.json";

// A file that cannot be opened gives nullopt, which serve_file turns into 404.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The extension comparison is case-sensitive: "page.HTML" is served as application/octet-stream.
std::string content_type_of(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// Names under /e2e/ are plain file names of the pages folder: nothing a page asks for can
// reach outside it.
bool is_plain_name(std::string_view name) {
  // A leading dot rules out ".", ".." and hidden files, and '/' is not in the allowed set. An
  // empty scenario fails here too, so the till's address answers 404 until set_scenario.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A missing or wrongly typed member gives an empty string, so the report is still stored.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing or non-numeric member gives 0.0.
double number_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

double realtime_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // For example, tv_sec 1 and tv_nsec 500000000 give 1500.0.
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct TestServer::Impl {
  ServerOptions options;
  std::vector<std::unique_ptr<httplib::Server>> servers;
  std::vector<std::thread> threads;

  mutable std::mutex mutex;
  std::condition_variable arrived;
  std::string scenario;
  std::set<std::string, std::less<>> cacheable_scenarios;
  std::vector<Report> reports;
  // Parallel to reports, index for index; both are pushed and cleared together.
  std::vector<bool> taken;
  std::vector<std::string> requests;
  std::deque<UpdateAnswer> update_answers;
  std::map<std::string, std::string> downloads;
  int hang_releases = 0;  // held answers released before they are held, or while they are
  // Once set, every held update answer is let go, so stop can end the workers.
  bool stopping = false;
  // nullptr while refuse_https refuses, so only this port is ever closed; the alternative https
  // port stays.
  httplib::Server* https_server = nullptr;  // the one on options.https_port

  std::string origin_of(const httplib::Request& req, bool tls) const {
    // The port appears only when the client put it in the Host header.
    return std::string(tls ? "https" : "http") + "://" + req.get_header_value("Host");
  }

  void serve_file(const std::filesystem::path& path, httplib::Response& res,
                  bool cacheable = false) {
    auto body = read_file(path);
    if (!body) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (!cacheable) res.set_header("Cache-Control", "no-store");
    res.set_content(*body, content_type_of(path).c_str());
  }

  void add_routes(httplib::Server& server, bool tls) {
    // Runs after each answered request, so the log shows final statuses, 404s included.
    server.set_logger([this, tls](const httplib::Request& req, const httplib::Response& res) {
      std::lock_guard lock(mutex);
      requests.push_back(req.method + " " + origin_of(req, tls) + req.path + " -> " +
                         std::to_string(res.status));
    });
    server.Get(std::string(kTillPath), [this](const httplib::Request&, httplib::Response& res) {
      std::string name;
      bool cacheable = false;
      {
        std::lock_guard lock(mutex);
        // Read under the lock, while the file is read outside it, so reports are not held up by
        // disk reads.
        name = scenario;
        cacheable = cacheable_scenarios.count(name) != 0;
      }
      if (!is_plain_name(name)) {
        res.status = 404;
        res.set_content("no scenario", "text/plain");
        return;
      }
      for (const auto& [header, value] : options.page_headers) res.set_header(header, value);
      serve_file(options.pages_dir / (name + ".html"), res, cacheable);
    });
    // The pattern already excludes '/'; is_plain_name still rejects leading dots and other
    // characters.
    server.Get(R"(/e2e/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      if (!is_plain_name(name)) {
        res.status = 404;
        return;
      }
      serve_file(options.pages_dir / name, res);
    });
    server.Get(std::string(kUpdatePath), [this](const httplib::Request&, httplib::Response& res) {
      UpdateAnswer answer;
      {
        std::unique_lock lock(mutex);
        // An empty queue leaves the default answer: 404, no body, no hang.
        if (!update_answers.empty()) {
          answer = std::move(update_answers.front());
          update_answers.pop_front();
        }
        if (answer.hang) {
          // Holds this worker thread until a release or stop. A release given before the request
          // arrived is already counted, so the wait returns at once. When stopping with no
          // release, none is consumed.
          arrived.wait(lock, [&] { return stopping || hang_releases > 0; });
          if (hang_releases > 0) --hang_releases;
        }
      }
      res.status = answer.status;
      if (!answer.body.empty()) res.set_content(answer.body, "application/json");
    });
    server.Get(R"(/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      // The lock stays held while the body is copied into the response.
      std::lock_guard lock(mutex);
      const auto file = downloads.find(req.matches[1]);
      if (file == downloads.end()) {
        res.status = 404;
        return;
      }
      res.set_content(file->second, "application/octet-stream");
    });
    server.Post("/report", [this, tls](const httplib::Request& req, httplib::Response& res) {
      Report report;
      report.received_at_ms = realtime_ms();
      report.origin = origin_of(req, tls);
      // Parsing without exceptions yields a discarded value on bad JSON, which is not an object
      // and so gets 400.
      nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
      if (!body.is_object()) {
        res.status = 400;
        return;
      }
      report.kind = text_member(body, "kind");
      report.href = text_member(body, "href");
      report.page_time_ms = number_member(body, "t");
      if (auto it = body.find("data"); it != body.end()) report.data = *it;
      {
        std::lock_guard lock(mutex);
        reports.push_back(std::move(report));
        taken.push_back(false);
      }
      // Notified after the lock is released, so woken waiters can take it at once.
      arrived.notify_all();
      res.set_content("{}", "application/json");
    });
  }

  common::Result<void> listen(std::unique_ptr<httplib::Server> server, int port, bool tls) {
    // An SSLServer is invalid when its certificate or key cannot be loaded.
    if (!server->is_valid()) return common::fail("TLS set-up failed (certificate or key)");
    // A page walk keeps many keep-alive connections open across hosts; the default pool of
    // eight runs dry and a handshake then waits for a worker.
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    add_routes(*server, tls);
    // Binding here, before the thread starts, lets a busy port fail start synchronously rather
    // than inside the thread.
    if (!server->bind_to_port("127.0.0.1", port)) {
      return common::fail("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    httplib::Server* raw = server.get();
    if (tls && port == options.https_port) https_server = raw;
    servers.push_back(std::move(server));
    // raw stays valid because the unique_ptr now lives in servers, which is cleared only after the
    // threads are joined.
    threads.emplace_back([raw] { raw->listen_after_bind(); });
    return {};
  }

  void release_hang() {
    {
      std::lock_guard lock(mutex);
      ++hang_releases;
    }
    arrived.notify_all();
  }

  // stopping is set and signalled before the servers stop, so a worker held on an update answer
  // returns; otherwise joining a listening thread could wait forever.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    arrived.notify_all();
    for (auto& server : servers) server->stop();
    for (auto& thread : threads) thread.join();
    threads.clear();
    servers.clear();
  }
};

TestServer::TestServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestServer::~TestServer() {
  impl_->stop();
}

common::Result<std::unique_ptr<TestServer>> TestServer::start(const ServerOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  const std::string cert = options.cert.string(), key = options.key.string();
  // On any failed listen, the servers already listening are stopped and joined before the error is
  // returned.
  for (int port : {options.https_port, options.https_alt_port}) {
    auto done =
        impl->listen(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()), port, true);
    if (!done) {
      impl->stop();
      return common::pass_error(done);
    }
  }
  auto done = impl->listen(std::make_unique<httplib::Server>(), options.http_port, false);
  if (!done) {
    impl->stop();
    return common::pass_error(done);
  }
  return std::unique_ptr<TestServer>(new TestServer(std::move(impl)));
}

// Update answers, downloads and cacheable scenarios are kept across scenarios; only reports, the
// request log and pending releases start afresh.
void TestServer::set_scenario(std::string_view scenario) {
  std::lock_guard lock(impl_->mutex);
  impl_->scenario = std::string(scenario);
  impl_->reports.clear();
  impl_->taken.clear();
  impl_->requests.clear();
  impl_->hang_releases = 0;
}

void TestServer::serve_cacheable(std::string_view scenario) {
  std::lock_guard lock(impl_->mutex);
  impl_->cacheable_scenarios.emplace(scenario);
}

std::optional<Report> TestServer::wait_for(std::string_view kind, std::chrono::milliseconds timeout,
                                           std::string_view origin) {
  std::unique_lock lock(impl_->mutex);
  std::optional<Report> found;
  // Returns the earliest untaken match and marks it. For example, with two "top" reports, a first
  // wait gets index 0 and a second gets index 1. An empty origin matches any origin.
  auto take = [&] {
    for (std::size_t i = 0; i < impl_->reports.size(); ++i) {
      const Report& r = impl_->reports[i];
      if (impl_->taken[i] || r.kind != kind || (!origin.empty() && r.origin != origin)) continue;
      impl_->taken[i] = true;
      found = r;
      return true;
    }
    return false;
  };
  // The predicate is checked before any waiting, so a report already there returns at once, even
  // with a zero timeout; found stays empty on timeout.
  impl_->arrived.wait_for(lock, timeout, take);
  return found;
}

std::vector<Report> TestServer::reports() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reports;
}

void TestServer::set_update_answers(std::vector<UpdateAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  // Replaces any answers still queued rather than adding to them.
  impl_->update_answers.assign(std::make_move_iterator(answers.begin()),
                               std::make_move_iterator(answers.end()));
}

void TestServer::set_downloads(std::map<std::string, std::string> files) {
  std::lock_guard lock(impl_->mutex);
  impl_->downloads = std::move(files);
}

void TestServer::release_update_hang() {
  impl_->release_hang();
}

common::Result<void> TestServer::refuse_https(bool refusing) {
  Impl& impl = *impl_;
  if (refusing) {
    if (impl.https_server == nullptr) return {};
    // Servers and threads are pushed in the same order by listen, so the thread at index i belongs
    // to this server.
    for (std::size_t i = 0; i < impl.servers.size(); ++i) {
      if (impl.servers[i].get() != impl.https_server) continue;
      impl.https_server->stop();
      impl.threads[i].join();
      impl.servers.erase(impl.servers.begin() + static_cast<long>(i));
      impl.threads.erase(impl.threads.begin() + static_cast<long>(i));
      break;
    }
    impl.https_server = nullptr;
    return {};
  }
  // Already listening: nothing to do. A reopened server is appended, which keeps servers and
  // threads aligned.
  if (impl.https_server != nullptr) return {};
  const std::string cert = impl.options.cert.string(), key = impl.options.key.string();
  return impl.listen(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()),
                     impl.options.https_port, true);
}

std::vector<std::string> TestServer::request_log() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace e2e
