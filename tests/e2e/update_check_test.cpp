// The update check in the real window: the check at start-up, and NuvroUpdater.check() and
// status() against the update service on the maker's host, answered by the test server.
//
// One run: the start-up check (204), then the page's checks: 204, a newer release, one held
// by the server while the page watches status(), and one while the host refuses connections.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "log_file.h"

namespace e2e {
namespace {

// Log text the program writes when a check finds no update; the log should hold it three times:
// the start-up check, check 1 and the held check 3.
const std::string kNoUpdate = "sin actualizaciones al abrir";
// Body served to check 2. Its "v1.3.0" is expected back without the leading v, as version "1.3.0"
// with notes "Mejoras", both in the status and in the log line "actualizacion disponible: 1.3.0".
const std::string kManifest =
    R"({"version":"v1.3.0","notes":"Mejoras","pub_date":"2026-11-28T09:30:00Z",)"
    R"("url":"https://nuvro.example/files/setup.bin","signature":"firma"})";
// Key list each resolved status must report, compared as a JSON array, so the order counts as well
// as the names.
const std::vector<std::string> kStatusKeys = {"currentVersion", "available",   "version", "notes",
                                              "checking",       "downloading", "error"};

// Address the program asks for updates; its full text is part of the error that the refused check
// must resolve with and log.
std::string update_endpoint() {
  return pos_origin() + "/docs/pos/latest.json";
}

class UpdateCheckInTheWindow : public ::testing::Test {
 protected:
  // Runs the whole scenario once and records the results for every test, so the tests only inspect
  // the stored reports and log. A failed start leaves start_error_ set, and SetUp then fails each
  // test with it.
  static void SetUpTestSuite() {
    Harness& h = Harness::get();
    TestServer& server = h.server();
    // Answers are handed out in the order the program asks. The held answer is not sent until
    // release_update_hang, which keeps check 3 pending while the page reads status().
    server.set_update_answers({
        {.status = 204, .body = {}, .hang = false},         // start-up
        {.status = 204, .body = {}, .hang = false},         // check() 1
        {.status = 200, .body = kManifest, .hang = false},  // check() 2
        {.status = 204, .body = {}, .hang = true},          // check() 3, held
    });
    auto run = h.start("update", {.program = h.programs().nuvro_pos, .args = {}, .env = {}});
    if (!run) {
      start_error_ = run.error();
      return;
    }
    run_.emplace(std::move(*run));
    log_path_ = run_->user().local_app_data / "NUVRO" / "pos-desktop.log";
    // Waits for the start-up check's line before any page report, so its realtime timestamp can be
    // compared with the page's load time.
    startup_line_seen_ms_ = watch_for_line(kNoUpdate);

    // Reports are awaited in the order the page sends them. The hold on check 3 is lifted only
    // after "waiting" has come in, so that report is taken while the check is still pending.
    loaded_ = run_->wait_for(server, "loaded", kReportTimeout, pos_origin());
    waiting_ = run_->wait_for(server, "waiting", kReportTimeout, pos_origin());
    server.release_update_hang();
    answers_ = run_->wait_for(server, "answers", kReportTimeout, pos_origin());
    if (answers_) {
      // Connections stay refused only until the failure line appears or the wait times out. The
      // page's unreachable report is then awaited with the host answering again.
      if (auto refused = server.refuse_https(true); !refused) start_error_ = refused.error();
      unreachable_line_seen_ = watch_for_line(kUnreachableLine());
      (void)server.refuse_https(false);
      unreachable_ = run_->wait_for(server, "unreachable", kReportTimeout, pos_origin());
    }
    // The log is read once, after the program has stopped, and all tests share that copy.
    run_->stop();
    log_ = read_lines(log_path_);
    diagnostics_ = h.diagnostics(*run_) + dump(log_);
  }

  // Clears the queued answers and the refusal so that later suites using the same server start
  // without them.
  static void TearDownTestSuite() {
    Harness::get().server().set_update_answers({});
    (void)Harness::get().server().refuse_https(false);
    run_.reset();
  }

  void SetUp() override { ASSERT_TRUE(run_) << start_error_; }

  static std::string kUnreachableLine() {
    return "comprobacion fallida: error sending request for url (" + update_endpoint() + ")";
  }

  // When (CLOCK_REALTIME, ms) a line with `text` was first in the log.
  static std::optional<double> watch_for_line(const std::string& text) {
    // Polls every 2 ms until the text is in the log, the deadline passes or the program exits. The
    // returned time is taken at the poll that found it, so it is slightly later than the write.
    const auto deadline = std::chrono::steady_clock::now() + kReportTimeout;
    while (std::chrono::steady_clock::now() < deadline && run_->process().running()) {
      if (count_of(texts_of(read_lines(log_path_)), text) > 0) return realtime_ms();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }

  // The status a check of the page resolved with; null when it did not resolve.
  static nlohmann::json resolved(const std::optional<Report>& report, const char* name) {
    // Both nullptr and json() are JSON null, so a missing report and a check without "resolved"
    // look the same to the caller.
    if (!report) return nullptr;
    const auto& outcome = report->data[name];
    return outcome.contains("resolved") ? outcome["resolved"] : nlohmann::json();
  }

  static inline std::string start_error_, diagnostics_;
  static inline std::optional<ProgramRun> run_;
  static inline std::filesystem::path log_path_;
  // Milliseconds on CLOCK_REALTIME; only the start-up time is compared with a page time, while the
  // other value is checked only for presence.
  static inline std::optional<double> startup_line_seen_ms_, unreachable_line_seen_;
  static inline std::optional<Report> loaded_, waiting_, answers_, unreachable_;
  static inline std::vector<std::string> log_;
};

// Builds the expected seven-key status with checking and downloading false, since each status it
// is compared with is one a finished check resolved with. Check 2, for example, expects
// status(true, "1.3.0", "Mejoras", nullptr).
nlohmann::json status(bool available, nlohmann::json version, nlohmann::json notes,
                      nlohmann::json error) {
  return {
      {"currentVersion", "1.2.5"}, {"available", available}, {"version", version}, {"notes", notes},
      {"checking", false},         {"downloading", false},   {"error", error}};
}

TEST_F(UpdateCheckInTheWindow, FirstCheckRunsAtStartUpBeforeThePageHasLoaded) {
  ASSERT_TRUE(startup_line_seen_ms_) << "no start-up check line" << diagnostics_;
  ASSERT_TRUE(loaded_) << "the page never reported" << diagnostics_;
  // The start-up check must have been logged before the page recorded its load.
  EXPECT_LT(*startup_line_seen_ms_, loaded_->page_time_ms) << diagnostics_;
  ASSERT_TRUE(answers_) << diagnostics_;
  EXPECT_EQ(answers_->data["afterStartup"], status(false, nullptr, nullptr, nullptr));
}

TEST_F(UpdateCheckInTheWindow, CheckResolvesWithTheSevenKeyStatus) {
  ASSERT_TRUE(answers_) << diagnostics_;
  EXPECT_EQ(resolved(answers_, "noUpdate"), status(false, nullptr, nullptr, nullptr))
      << answers_->data.dump();
  EXPECT_EQ(resolved(answers_, "newer"), status(true, "1.3.0", "Mejoras", nullptr))
      << answers_->data.dump();
  // "released" is the held check 3. Its 204 resolves with no offer even though check 2 had found
  // one.
  EXPECT_EQ(resolved(answers_, "released"), status(false, nullptr, nullptr, nullptr))
      << answers_->data.dump();
  for (const char* name : {"noUpdate", "newer", "released"}) {
    EXPECT_EQ(answers_->data[name]["keys"], kStatusKeys) << name;
  }
  const auto texts = texts_of(log_);
  EXPECT_EQ(count_of(texts, "actualizacion disponible: 1.3.0"), 1u) << diagnostics_;
  EXPECT_EQ(count_of(texts, kNoUpdate), 3u) << diagnostics_;  // start-up, 1 and the held one
}

TEST_F(UpdateCheckInTheWindow, StatusShowsCheckingWhileACheckWaits) {
  ASSERT_TRUE(waiting_) << diagnostics_;
  const auto& seen = waiting_->data["status"];
  // The snapshot was taken while check 3 was held by the server.
  EXPECT_EQ(seen["checking"], true) << seen.dump();
  EXPECT_EQ(seen["error"], nullptr) << seen.dump();
  // The offer of the check before it stays visible while the new one runs.
  EXPECT_EQ(seen["available"], true) << seen.dump();
  EXPECT_EQ(seen["version"], "1.3.0") << seen.dump();
}

TEST_F(UpdateCheckInTheWindow, UnreachableServiceResolvesWithTheErrorTheLogHolds) {
  ASSERT_TRUE(unreachable_line_seen_) << diagnostics_;
  ASSERT_TRUE(unreachable_) << diagnostics_;
  const auto& outcome = unreachable_->data["unreachable"];
  ASSERT_TRUE(outcome.contains("resolved")) << outcome.dump();
  // The status's error carries the same text the log line holds after its "comprobacion fallida: "
  // prefix.
  const std::string error = "error sending request for url (" + update_endpoint() + ")";
  EXPECT_EQ(outcome["resolved"], status(false, nullptr, nullptr, error)) << outcome.dump();
  EXPECT_EQ(outcome["keys"], kStatusKeys);
  EXPECT_EQ(count_of(texts_of(log_), "comprobacion fallida: " + error), 1u) << diagnostics_;
}

}  // namespace
}  // namespace e2e
