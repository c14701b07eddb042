// Applying an update against a real HTTPS update service with a test CA: signatures made by the
// minisign command for a key pair of this run, the download's failures with their texts in the
// log, the status and the answer, and the hand-over to a PowerShell in the search path.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "platform/fs.h"
#include "shell/app.h"
#include "shell/headless/headless_backend.h"
#include "shell/runtime/http.h"
#include "support/minisign_keys.h"
#include "support/test_env.h"
#include "update/update_apply.h"
#include "update/watchdog.h"
#include "update/watchdog_script.h"
#include "update_service.h"

namespace {

using namespace std::chrono_literals;
using test_support::MinisignKeyPair;
using test_support::read_file;
using update_service::Answer;
using Algorithm = MinisignKeyPair::Algorithm;

// The manifest is served at this path, and each apply fetches it before any installer.
constexpr const char* kManifestPath = "/docs/pos/latest.json";
constexpr const char* kInstallerPath = "/files/setup.exe";
constexpr int kPlainHttpPort = 80;

// Only version, url and signature vary between tests; notes and pub_date are fixed.
std::string manifest(const std::string& version, const std::string& url,
                     const std::string& signature) {
  return nlohmann::json{{"version", version},
                        {"notes", "Mejoras"},
                        {"pub_date", "2026-11-28T09:30:00Z"},
                        {"url", url},
                        {"signature", signature}}
      .dump();
}

// Deterministic bytes, so a staged copy that is cut short or shifted fails the byte comparison.
// For example, i = 7 gives (917 + 1) & 0xff = 150.
std::string installer_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

// Plain http on port 80 of the namespace: a file, a body that stops after its first bytes, a
// body that drips two bytes a second for 20 seconds, and a body larger than any bound the tests
// set.
class PlainHttpServer {
 public:
  // Routes are registered before binding. The listening thread starts only if binding port 80
  // succeeded; otherwise the EXPECT reports the failure and the thread ends at once.
  PlainHttpServer() {
    // Reads file_ on the server's thread, so serve_file must be called before the download is
    // requested.
    server_.Get("/files/setup.exe", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(file_, "application/octet-stream");
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [this](std::size_t offset, httplib::DataSink& sink) {
                                              // The first call writes two bytes. The second call
                                              // waits up to 200 × 50 ms = 10 s, checking stopping_
                                              // so the destructor is not held up, then returns
                                              // false to abort the body.
                                              if (offset == 0) return sink.write("MZ", 2);
                                              for (int i = 0; i < 200 && !stopping_; ++i)
                                                std::this_thread::sleep_for(50ms);
                                              return false;
                                            });
    });
    server_.Get("/drip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [this](std::size_t offset, httplib::DataSink& sink) {
                                              // Writes two bytes per call until offset 40, which
                                              // is 20 writes. Each write is followed by 20 × 50 ms
                                              // = 1 s of sleep, so the body arrives at two bytes a
                                              // second for about 20 s.
                                              if (offset >= 40 || stopping_) return false;
                                              if (!sink.write("MZ", 2)) return false;
                                              for (int i = 0; i < 20 && !stopping_; ++i)
                                                std::this_thread::sleep_for(50ms);
                                              return true;
                                            });
    });
    // Binds before the listening thread starts. bound_ is therefore set before the thread reads
    // it.
    bound_ = server_.bind_to_port("127.0.0.1", kPlainHttpPort);
    EXPECT_TRUE(bound_) << "port " << kPlainHttpPort << " is taken";
    thread_ = std::thread([this] {
      if (bound_) server_.listen_after_bind();
    });
  }
  // Sets stopping_ first so that sleeping content providers return within 50 ms; only then can
  // stop() and join finish promptly.
  ~PlainHttpServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  void serve_file(std::string bytes) { file_ = std::move(bytes); }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::string file_;
  // Atomic because the destructor writes it while handler threads read it.
  std::atomic<bool> stopping_{false};
  bool bound_ = false;
};

class UpdateApplyTest : public ::testing::Test {
 protected:
  // Environment variables are set before the app is built, so the app and the watchdog it launches
  // both see the temporary data folders, the fake PowerShell and FAKE_PS_ARGS. The fake is copied
  // in as powershell.exe, and its folder is put first on PATH so a search for PowerShell finds it
  // before any system copy.
  void SetUp() override {
    ASSERT_TRUE(keys().ok() && other_keys().ok()) << "minisign -G failed";
    service_ = update_service::Service::start();
    ASSERT_NE(service_, nullptr);
    env_.set("XDG_DATA_HOME", temp_ / "data");
    env_.set("LOCALAPPDATA", temp_ / "local");
    std::filesystem::create_directories(temp_ / "bin");
    std::filesystem::copy_file(update_service::system::fake_powershell_path(),
                               temp_ / "bin/powershell.exe");
    env_.set("PATH", temp_ / "bin" + update_service::system::path_list_separator() +
                         test_support::env_variable("PATH").value_or(""));
    // The first test polls this file for the NUL-separated arguments the watchdog was given.
    env_.set("FAKE_PS_ARGS", temp_ / "watchdog-args");

    auto context = config::build_app_context(config::embedded_asset_table());
    ASSERT_TRUE(context) << context.error();
    // The updater's public key is this run's key pair, so signatures made with keys() verify and
    // those made with other_keys() are rejected.
    context->config.plugins["updater"]["pubkey"] = keys().public_key_base64();
    shell::Builder builder;
    auto app =
        builder.build(std::move(context.value()), std::make_unique<shell::HeadlessBackend>());
    ASSERT_TRUE(app) << app.error();
    app_.emplace(std::move(app.value()));
    // Where the folder is the system's own (Windows' local application data), an earlier run
    // may have left files there.
    const auto data_dir = app_->handle().local_data_dir();
    ASSERT_TRUE(data_dir);
    staging_folder_ = platform::path_join(*data_dir, "updates");
    // Clears the staging folder so the byte comparisons and the "nothing is staged" checks see
    // only this test's files.
    std::filesystem::remove_all(staging_folder_);
  }

  // Registers both the manifest and the installer. Tests that pass their own url send the download
  // elsewhere, while the answer at kInstallerPath stays registered but unused.
  void offer(const std::string& version, const std::string& installer, const std::string& signature,
             const std::string& url = update_service::url(kInstallerPath)) {
    service_->answer(kManifestPath, Answer{200, manifest(version, url, signature)});
    service_->answer(kInstallerPath, Answer{200, installer, "application/octet-stream"});
  }

  // Every apply uses the fixture's guard_, so overlapping applies contend for the same guard. The
  // default exit-thread starter only counts its calls and reports success, so the test process is
  // never shut down. block_on runs the asynchronous apply to completion. The result is "ok" or the
  // error text.
  std::string apply(update::ApplyOptions options = {}) {
    options.guard = &guard_;
    if (!options.start_exit_thread) {
      options.start_exit_thread = [this](std::function<void()>) {
        ++exit_threads_;
        return common::Result<void>{};
      };
    }
    auto handle = app_->handle();
    const auto result =
        shell::AsyncRuntime::shared().block_on(update::apply_update(handle, options, store_));
    return result ? "ok" : result.error();
  }

  std::string staged(const std::string& name) const {
    return platform::path_join(staging_folder_, name);
  }
  // Drops each line's prefix up to and including the first "] ". A missing log file yields no
  // lines.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(temp_ / "local/NUVRO/pos-desktop.log").value_or(""));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }
  // Checks that one failure text shows up in four places: the last log line after "actualizacion
  // fallida: ", the status error with downloading cleared, the absence of a staging folder, and no
  // started exit thread.
  void expect_failure_everywhere(const std::string& text) {
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "actualizacion fallida: " + text);
    const auto status = update::update_status(store_);
    EXPECT_FALSE(status.downloading);
    EXPECT_EQ(status.error, text);
    EXPECT_FALSE(std::filesystem::exists(staging_folder_)) << "nothing is staged";
    EXPECT_EQ(exit_threads_, 0);
  }

  // The apply's answer, once the peer has taken its connection and the status shows the
  // download; nothing when the apply has not ended `within` of its start (the peer then hangs
  // up, so that it ends).
  std::optional<std::string> apply_within(update_service::DrippingPeer& peer,
                                          std::chrono::steady_clock::duration within,
                                          update::ApplyOptions options = {}) {
    // Gives the peer up to 10 s to accept the connection, then waits only what remains of
    // `within`, measured from the start. For example, with within = 8 s and an accept after 0.5 s,
    // the apply gets 7.5 s more.
    const auto started = std::chrono::steady_clock::now();
    auto applying = std::async(std::launch::async, [this, options] { return apply(options); });
    while (peer.accepted() < 1 && std::chrono::steady_clock::now() - started < 10s) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(peer.accepted(), 1u);
    EXPECT_TRUE(update::update_status(store_).downloading);
    if (applying.wait_for(within - (std::chrono::steady_clock::now() - started)) !=
        std::future_status::ready) {
      // Hanging up unblocks the apply, so the future can be waited on before returning.
      peer.hang_up();
      applying.wait();
      return std::nullopt;
    }
    return applying.get();
  }

  // An apply is refused while the watchdog of the one before runs.
  void wait_for_the_watchdog_to_end() const {
    const auto data_dir = app_->handle().local_data_dir();
    // Polls for up to 250 × 20 ms = 5 s, stopping as soon as no earlier watchdog is seen.
    for (int i = 0; i < 250 && update::earlier_watchdog_runs(*data_dir); ++i) {
      std::this_thread::sleep_for(20ms);
    }
  }

  // Both key pairs are shared across tests, and SetUp asserts that each was generated.
  static const MinisignKeyPair& keys() { return test_support::test_keys(); }
  static const MinisignKeyPair& other_keys() { return test_support::other_test_keys(); }
  test_support::ScopedEnv env_;
  test_support::TempDir temp_;
  std::unique_ptr<update_service::Service> service_;
  std::optional<shell::App> app_;
  update::UpdateStateStore store_;
  update::ApplyGuard guard_;
  std::string staging_folder_;
  // Counts calls to apply's default exit-thread starter. Tests that apply several times reset it.
  int exit_threads_ = 0;
};

TEST_F(UpdateApplyTest, AGoodInstallerIsStagedByteForByteAndHandedToTheWatchdog) {
  for (const auto algorithm : {Algorithm::kPrehashed, Algorithm::kLegacy}) {
    SCOPED_TRACE(algorithm == Algorithm::kLegacy ? "legacy" : "prehashed");
    const std::string installer = installer_bytes(300000);
    // The trusted comment names version 1.3.0, matching the manifest. The signature-failure test
    // shows that a different version is rejected.
    offer("1.3.0", installer, keys().sign(installer, "timestamp:1\tversion:1.3.0", algorithm));
    guard_.running = false;  // the previous round ended the way a till's apply ends
    exit_threads_ = 0;

    EXPECT_EQ(apply(), "ok");
    EXPECT_TRUE(read_file(staged("nuvro-pos-update.exe")) == installer);
    EXPECT_TRUE(read_file(staged("update-watchdog.ps1")) == std::string(update::watchdog_script()));
    EXPECT_EQ(exit_threads_, 1);
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "descargando actualizacion 1.3.0");
    EXPECT_EQ(lines.back(), "actualizacion 1.3.0 lista; reiniciando con vigilante");
    const auto status = update::update_status(store_);
    // After a successful apply, downloading stays set and no error is recorded.
    EXPECT_TRUE(status.downloading);
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_FALSE(status.available) << "the apply's own check records nothing";

    // Polls for up to 100 × 20 ms = 2 s for the fake PowerShell to write its arguments.
    std::string args;
    for (int i = 0; i < 100 && (args = read_file(temp_ / "watchdog-args").value_or("")).empty();
         ++i) {
      std::this_thread::sleep_for(20ms);
    }
    // The explicit length of 61 keeps the embedded NULs, which a plain C string would cut at the
    // first one. Counting: 11 + 17 + 7 + 13 + 7 + 6 = 61. After the flags come the script, the new
    // installer, this program and the previous copy, each ended by a NUL.
    const std::string expected = std::string(
                                     "-NoProfile\0-ExecutionPolicy\0Bypass\0-WindowStyle\0"
                                     "Hidden\0-File\0",
                                     61) +
                                 staged("update-watchdog.ps1") + '\0' +
                                 staged("nuvro-pos-update.exe") + '\0' +
                                 update_service::system::this_program_path() + '\0' +
                                 staged("nuvro-pos-previous.exe") + '\0';
    EXPECT_EQ(args, expected);
    // Removing the file makes the next round wait for fresh arguments. Waiting for the watchdog to
    // end matters because a later apply is refused while it runs.
    std::filesystem::remove(temp_ / "watchdog-args");
    wait_for_the_watchdog_to_end();
  }
  bool asked_for_octets = false;
  // Only requests for the installer path are checked. The last Accept header seen among them
  // decides the result.
  for (const auto& request : service_->seen()) {
    if (request.path != kInstallerPath) continue;
    for (const auto& [name, value] : request.headers) {
      if (name == "Accept") asked_for_octets = value == "application/octet-stream";
    }
  }
  EXPECT_TRUE(asked_for_octets);
}

TEST_F(UpdateApplyTest, SignatureFailuresHaveTheirTextsEverywhereAndStageNothing) {
  const std::string installer = installer_bytes(5000);
  std::string tampered = installer;
  // Flips one bit of byte 100, while the signature still covers the original bytes.
  tampered[100] ^= 0x20;
  const struct {
    const char* what;
    std::string served;
    std::string signature;
    std::string text;
  } cases[] = {
      {"another key", installer, other_keys().sign(installer, "version:1.3.0"),
       "The signature was created with a different key than the one provided"},
      {"a tampered installer", tampered, keys().sign(installer, "version:1.3.0"),
       "The signature verification failed"},
      {"a signature for another version", installer, keys().sign(installer, "version:1.4.0"),
       "The update was signed for version 1.4.0 but the update endpoint announced version 1.3.0. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
  };
  // The failed apply frees the guard, so the next case can apply on the same fixture.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    offer("1.3.0", c.served, c.signature);
    EXPECT_EQ(apply(), c.text);
    expect_failure_everywhere(c.text);
  }
}

TEST_F(UpdateApplyTest, ServiceAnswersThatEndTheApply) {
  // A 204 from the manifest endpoint ends the apply before any download.
  service_->answer(kManifestPath, Answer{204, "", "text/plain"});
  EXPECT_EQ(apply(), "La aplicaci\xc3\xb3n ya est\xc3\xa1 en la \xc3\xbaltima versi\xc3\xb3n.");
  expect_failure_everywhere(
      "La aplicaci\xc3\xb3n ya est\xc3\xa1 en la \xc3\xbaltima versi\xc3\xb3n.");

  const std::string installer = installer_bytes(100);
  // The signature is never checked in these cases because the download fails first.
  offer("1.3.0", installer, keys().sign(installer, "t"), update_service::url("/files/missing.exe"));
  EXPECT_EQ(apply(), "`Download request failed with status: 404 Not Found`");
  expect_failure_everywhere("`Download request failed with status: 404 Not Found`");

  offer("1.3.0", installer, keys().sign(installer, "t"), update_service::url("/files/odd.exe"));
  // 599 has no standard reason phrase, so the text shows the placeholder instead.
  service_->answer("/files/odd.exe", Answer{599, "", "text/plain"});
  EXPECT_EQ(apply(), "`Download request failed with status: 599 <unknown status code>`");
}

// Only 301, 302, 303, 307 and 308 with a Location are followed (here to a file that is not
// there); any other 3xx, and a redirect whose Location is empty, fails with its own status.
TEST_F(UpdateApplyTest, OnlyTheFiveRedirectStatusesAreFollowed) {
  const std::string installer = installer_bytes(100);
  // Each case replaces the answer at /files/moved.exe. A followed redirect reaches a file that is
  // not there, so a 404 shows the redirect was followed. The relative "missing.exe" resolves
  // against /files/, and the 303 case uses an absolute URL.
  offer("1.3.0", installer, keys().sign(installer, "t"), update_service::url("/files/moved.exe"));
  const std::string not_found = "`Download request failed with status: 404 Not Found`";
  const struct {
    int status;
    const char* location;
    std::string text;
  } cases[] = {
      {301, "/files/missing.exe", not_found},
      {302, "missing.exe", not_found},
      {303, "https://nuvro.example/files/missing.exe", not_found},
      {307, "/files/missing.exe", not_found},
      {308, "/files/missing.exe", not_found},
      {300, "/files/missing.exe", "`Download request failed with status: 300 Multiple Choices`"},
      {305, "/files/missing.exe", "`Download request failed with status: 305 Use Proxy`"},
      {306, "/files/missing.exe",
       "`Download request failed with status: 306 <unknown status code>`"},
      {302, "", "`Download request failed with status: 302 Found`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " to \"" + c.location + "\"");
    Answer redirect{c.status, "", "text/plain"};
    redirect.headers = {{"Location", c.location}};
    service_->answer("/files/moved.exe", redirect);
    EXPECT_EQ(apply(), c.text);
    expect_failure_everywhere(c.text);
  }
}

TEST_F(UpdateApplyTest, APlainHttpDownloadAddressIsAccepted) {
  PlainHttpServer plain;
  const std::string installer = installer_bytes(20000);
  plain.serve_file(installer);
  // The service's own installer answer is empty and unused; the bytes come over plain http from
  // PlainHttpServer.
  offer("1.3.0", "", keys().sign(installer, "version:1.3.0"),
        "http://nuvro.example/files/setup.exe");
  EXPECT_EQ(apply(), "ok");
  EXPECT_TRUE(read_file(staged("nuvro-pos-update.exe")) == installer);
}

// The URL Standard takes a space in a path and percent-encodes it: the installer is asked for at
// that address.
TEST_F(UpdateApplyTest, ADownloadAddressWithASpaceIsAskedForPercentEncoded) {
  const std::string installer = installer_bytes(20000);
  offer("1.3.0", "", keys().sign(installer, "version:1.3.0"),
        update_service::url("/files/setup 1.3.0.exe"));
  // Registers the installer at the path with a space. The count of one shows the download reached
  // that path exactly once.
  service_->answer("/files/setup 1.3.0.exe", Answer{200, installer, "application/octet-stream"});
  EXPECT_EQ(apply(), "ok");
  EXPECT_TRUE(read_file(staged("nuvro-pos-update.exe")) == installer);
  EXPECT_EQ(service_->count("/files/setup 1.3.0.exe"), 1u);
}

// The 8 s bound shows that the configured stall limit ended each download, not the server's 10 s
// wait or 20 s drip.
TEST_F(UpdateApplyTest, StalledDrippingAndOversizedDownloadsFailWithOurTexts) {
  PlainHttpServer plain;
  const struct {
    const char* url;
    long seconds;
    std::string text;
  } stopped[] = {
      {"http://nuvro.example/stall", 2,
       "La descarga de la actualizaci\xc3\xb3n se detuvo: no lleg\xc3\xb3 ning\xc3\xban dato en 2 "
       "segundos."},
      // Two bytes a second never leave a byte overdue, but no span of the body brings the rate.
      {"http://nuvro.example/drip", 3,
       "La descarga de la actualizaci\xc3\xb3n se detuvo: llegaron menos de 1024 bytes por "
       "segundo durante 3 segundos."},
  };
  for (const auto& c : stopped) {
    SCOPED_TRACE(c.url);
    offer("1.3.0", "", keys().sign("x", "t"), c.url);
    update::ApplyOptions options;
    // With a 3 s window, the rate rule needs 3 × 1024 = 3072 bytes, and the drip brings about 6.
    options.limits.stall_seconds = c.seconds;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(apply(options), c.text);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    expect_failure_everywhere(c.text);
  }

  // Heads that never end, though none of their bytes is ever overdue: they are held to the rate
  // like a body, and, when they bring it, to a span after the connection was set up.
  const std::string too_slow =
      "La descarga de la actualizaci\xc3\xb3n se detuvo: llegaron menos de 1024 bytes por "
      "segundo durante 3 segundos.";
  const struct {
    const char* what;
    std::string opening;
    std::string piece;
    std::chrono::milliseconds interval;
  } heads[] = {
      {"a header line a second", "HTTP/1.1 200 OK\r\n", "X-Wait: 1\r\n", 1s},
      {"an interim answer a second", "HTTP/1.1 102 Processing\r\n\r\n",
       "HTTP/1.1 102 Processing\r\n\r\n", 1s},
      {"header lines of 4000 bytes a second", "HTTP/1.1 200 OK\r\n",
       "X-Pad: " + std::string(1991, 'a') + "\r\n", 500ms},
  };
  // The peer sends `opening`, then `piece` every `interval`. In the third case each piece is 7 +
  // 1991 + 2 = 2000 bytes every 500 ms, or 4000 bytes a second. That is above 1024, so it is the
  // span after connecting, not the rate, that ends it.
  for (const auto& c : heads) {
    SCOPED_TRACE(c.what);
    update_service::DrippingPeer peer(update_service::kDrippingPort, c.opening, c.piece,
                                      c.interval);
    offer("1.3.0", "", keys().sign("x", "t"),
          update_service::plain_url_on_port(update_service::kDrippingPort, kInstallerPath));
    update::ApplyOptions options;
    options.limits.stall_seconds = 3;
    EXPECT_EQ(apply_within(peer, 8s, options), too_slow);
    expect_failure_everywhere(too_slow);
  }

  // An 8 MiB body against a cap of 1 << 20 = 1048576 bytes, the number the text shows.
  plain.serve_file(installer_bytes(8 << 20));
  offer("1.3.0", "", keys().sign("x", "t"), "http://nuvro.example/files/setup.exe");
  update::ApplyOptions size_options;
  size_options.limits.max_bytes = 1 << 20;
  const std::string too_large =
      "La descarga de la actualizaci\xc3\xb3n supera el l\xc3\xadmite de 1048576 bytes.";
  EXPECT_EQ(apply(size_options), too_large);
  expect_failure_everywhere(too_large);
}

// The first apply downloads from /stall with a 3 s stall limit and holds the guard meanwhile. The
// extra 300 ms after the guard is taken lets that apply reach its download. The refused second
// apply must write no log line and must leave the first apply's status alone.
TEST_F(UpdateApplyTest, ASecondApplyDuringAFirstIsRefusedAtOnce) {
  PlainHttpServer plain;
  offer("1.3.0", "", keys().sign("x", "t"), "http://nuvro.example/stall");
  update::ApplyOptions options;
  options.limits.stall_seconds = 3;
  std::string first;
  std::thread running([&] { first = apply(options); });
  while (!guard_.running) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(300ms);
  const std::size_t lines_before = log_lines().size();

  EXPECT_EQ(apply(), "Ya se est\xc3\xa1 aplicando una actualizaci\xc3\xb3n; espere a que termine.");
  EXPECT_TRUE(update::update_status(store_).downloading) << "the first apply's status stands";
  EXPECT_EQ(log_lines().size(), lines_before);
  running.join();
  EXPECT_NE(first, "ok");
  EXPECT_FALSE(guard_.running) << "a failed apply lets the next one run";
}

// The exit-thread starter fails after the installer is staged. The "lista" line therefore comes
// just before the failure line, and expect_failure_everywhere does not fit this case.
TEST_F(UpdateApplyTest, AnExitThreadThatCannotStartIsAFailure) {
  const std::string installer = installer_bytes(1000);
  offer("1.3.0", installer, keys().sign(installer, "t"));
  update::ApplyOptions options;
  options.start_exit_thread = [](std::function<void()>) {
    return common::Result<void>(common::fail("Resource temporarily unavailable (os error 11)"));
  };
  const std::string text =
      "No se pudo iniciar el cierre para instalar la actualizaci\xc3\xb3n: Resource temporarily "
      "unavailable (os error 11)";
  EXPECT_EQ(apply(options), text);
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "actualizacion 1.3.0 lista; reiniciando con vigilante");
  EXPECT_EQ(lines.back(), "actualizacion fallida: " + text);
  EXPECT_EQ(update::update_status(store_).error, text);
  EXPECT_FALSE(update::update_status(store_).downloading);
}

// The exit thread that cannot start leaves the watchdog waiting for this till; a second apply
// meanwhile would start a second one. Refused before any download, like any failure.
TEST_F(UpdateApplyTest, AnApplyWhileTheWatchdogOfAnEarlierOneRunsIsRefused) {
  const std::string installer = installer_bytes(1000);
  offer("1.3.0", installer, keys().sign(installer, "t"));
  // Set before the first apply, so the watchdog that apply starts sees it.
  env_.set("FAKE_PS_SLEEP_MS", "4000");
  update::ApplyOptions options;
  options.start_exit_thread = [](std::function<void()>) {
    return common::Result<void>(common::fail("Resource temporarily unavailable (os error 11)"));
  };
  ASSERT_NE(apply(options), "ok");
  // Counts installer requests so far; an unchanged count after the refusal shows nothing was
  // downloaded.
  const auto downloads = [this] {
    std::size_t count = 0;
    for (const auto& request : service_->seen()) count += request.path == kInstallerPath;
    return count;
  };
  const std::size_t downloaded = downloads();

  const std::string text =
      "El vigilante de la actualizaci\xc3\xb3n anterior sigue en marcha; espere a que termine "
      "antes de aplicar otra.";
  EXPECT_EQ(apply(), text);
  EXPECT_EQ(log_lines().back(), "actualizacion fallida: " + text);
  EXPECT_EQ(update::update_status(store_).error, text);
  EXPECT_FALSE(update::update_status(store_).downloading);
  EXPECT_EQ(downloads(), downloaded) << "nothing was downloaded";
  EXPECT_EQ(exit_threads_, 0);

  wait_for_the_watchdog_to_end();
  // Unset only after the watchdog has ended, so the final apply's watchdog runs without it.
  env_.unset("FAKE_PS_SLEEP_MS");
  EXPECT_EQ(apply(), "ok") << "once the watchdog has ended";
}

// Cases that wait for the network's own bounds, each run by a test of its own so that they wait
// side by side (CMakeLists.txt).
class UpdateApplyWaitTest : public UpdateApplyTest {};

// A download peer that accepts and never says a word (the TLS handshake never answered): the
// apply waits with `downloading` set, then fails with the stall text within three minutes, and
// the status, the log and the next apply show it.
TEST_F(UpdateApplyWaitTest, ADownloadPeerThatNeverSpeaksEndsTheApply) {
  update_service::SilentPeer silent;
  offer("1.3.0", "", keys().sign("x", "t"),
        update_service::url_on_port(update_service::kSilentPort, kInstallerPath));
  const auto started = std::chrono::steady_clock::now();
  auto applying = std::async(std::launch::async, [this] { return apply(); });
  while (silent.accepted() < 1 && std::chrono::steady_clock::now() - started < 10s) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(silent.accepted(), 1u);
  EXPECT_TRUE(update::update_status(store_).downloading);

  // Waits what remains of three minutes, measured from the start.
  const bool ended = applying.wait_for(3min - (std::chrono::steady_clock::now() - started)) ==
                     std::future_status::ready;
  if (!ended) silent.hang_up();  // or the apply would never end
  ASSERT_TRUE(ended) << "the apply is still waiting after three minutes";
  const std::string stalled =
      "La descarga de la actualizaci\xc3\xb3n se detuvo: no lleg\xc3\xb3 ning\xc3\xban dato en " +
      std::to_string(shell::kNoProgressSeconds) + " segundos.";
  EXPECT_EQ(applying.get(), stalled);
  // The elapsed time of at least kNoProgressSeconds shows the network's stall bound ended the
  // apply, not an earlier failure.
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(shell::kNoProgressSeconds));
  expect_failure_everywhere(stalled);
  EXPECT_FALSE(guard_.running) << "the next apply may run";
}

// Download peers whose head never ends, one piece of it every 20 seconds, so that no byte is
// ever a minute overdue: a minute after the connection the apply fails with the rate's text,
// and the status and the log show it. Each kind is a suite of its own, so that they wait side
// by side (CMakeLists.txt).
class UpdateApplyHeadWaitTest : public UpdateApplyTest {
 protected:
  void expect_the_apply_to_end(const std::string& opening, const std::string& piece) {
    // One piece every 20 s with the default limits. No byte is overdue long enough to count as a
    // stall, so the rate rule has to end the apply.
    update_service::DrippingPeer peer(update_service::kDrippingPort, opening, piece, 20s);
    offer("1.3.0", "", keys().sign("x", "t"),
          update_service::plain_url_on_port(update_service::kDrippingPort, kInstallerPath));
    const auto started = std::chrono::steady_clock::now();
    const auto answer = apply_within(peer, 3min);
    ASSERT_TRUE(answer) << "the apply is still waiting after three minutes";
    const std::string too_slow =
        "La descarga de la actualizaci\xc3\xb3n se detuvo: llegaron menos de 1024 bytes por "
        "segundo durante " +
        std::to_string(shell::kNoProgressSeconds) + " segundos.";
    EXPECT_EQ(*answer, too_slow);
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(shell::kNoProgressSeconds));
    expect_failure_everywhere(too_slow);
    EXPECT_FALSE(guard_.running) << "the next apply may run";
  }
};
// Only a separate suite, so its case can run alongside the header-line case.
class UpdateApplyInterimWaitTest : public UpdateApplyHeadWaitTest {};

TEST_F(UpdateApplyHeadWaitTest, AStatusLineThenAHeaderLineEveryTwentySecondsEndsTheApply) {
  expect_the_apply_to_end("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n",
                          "X-Wait: 1\r\n");
}

TEST_F(UpdateApplyInterimWaitTest, AProcessingAnswerEveryTwentySecondsEndsTheApply) {
  expect_the_apply_to_end("HTTP/1.1 102 Processing\r\n\r\n", "HTTP/1.1 102 Processing\r\n\r\n");
}

TEST_F(UpdateApplyTest, PeakMemoryOfA50MegabyteDownload) {
  const std::string installer = installer_bytes(50u << 20);
  offer("1.3.0", installer, keys().sign(installer, "version:1.3.0"));
  // Peak values are printed but not bounded. A failed memory query shows up as -1.
  const long before = update_service::system::peak_resident_kib();
  EXPECT_EQ(apply(), "ok");
  const long after = update_service::system::peak_resident_kib();
  std::printf("figure: 50 MiB download (%zu bytes): peak resident %ld KiB before, %ld KiB after\n",
              installer.size(), before, after);
  EXPECT_TRUE(read_file(staged("nuvro-pos-update.exe")) == installer);
}

}  // namespace
