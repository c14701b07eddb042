// Applying an update in the real window: a till whose compiled-in update key is the build's test
// key, copied with our PowerShell stand-in into a folder of its own (the installer replaces the
// till there, never in the build folder). The page's applyNow() first meets a missing download
// and a tampered installer, then a good release: the till answers, exits, and the watchdog runs
// the test installer, which puts a test release in its place, and starts it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "log_file.h"
#include "support/minisign_keys.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kMissing = "`Download request failed with status: 404 Not Found`";
const std::string kTampered = "The signature verification failed";
const std::string kTill = "update-till";

std::string file_bytes(const fs::path& path) {
  return test_support::read_file(path).value_or("");
}

// The bytes as a program of its own; false when the file could not be made.
bool write_program(const fs::path& path, const std::string& bytes) {
  test_support::write_file(path, bytes);
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  return !ec;
}

std::string manifest(const std::string& file, const std::string& signature) {
  return nlohmann::json{{"version", "v1.3.0"},
                        {"notes", "Mejoras"},
                        {"pub_date", "2026-11-28T09:30:00Z"},
                        {"url", pos_origin() + "/files/" + file},
                        {"signature", signature}}
      .dump();
}

// Every process whose executable lies in `folder`: the watchdog and what it started.
std::vector<pid_t> processes_in(const fs::path& folder) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.parent_path() == folder) pids.push_back(std::stoi(name));
  }
  return pids;
}

class UpdateApplyInTheWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Harness& h = Harness::get();
    const test_support::MinisignKeyPair keys{fs::path(NUVRO_E2E_UPDATE_KEY_DIR)};
    auto made = h.new_folder("update-apply");
    if (!keys.ok() || !made) {
      start_error_ = made ? "the build's test key is missing" : made.error();
      return;
    }
    folder_ = *made;
    fixture_log_ = folder_ / "fixture.log";
    // The watchdog fixture is told apart by the line after its end: the release runs a minute
    // (longer than the watchdog watches), the installer copies the release over the till.
    const std::string fixture = file_bytes(NUVRO_E2E_WATCHDOG_FIXTURE);
    release_ = fixture + "\nFIXTURE\tapp\tnew-release\t60\n";
    const std::string installer = fixture + "\nFIXTURE\tinstaller\t" +
                                  (folder_ / "release").string() + "\t" +
                                  (folder_ / kTill).string() + "\n";
    std::string tampered = installer;
    tampered[1000] ^= 0x20;
    const std::string signature = keys.sign(installer, "timestamp:1\tversion:1.3.0");
    if (signature.empty() || !write_program(folder_ / "release", release_) ||
        !write_program(folder_ / kTill, file_bytes(NUVRO_E2E_TEST_KEY_POS)) ||
        !write_program(folder_ / "powershell.exe", file_bytes(NUVRO_E2E_POWERSHELL))) {
      start_error_ = "cannot prepare " + folder_.string();
      return;
    }

    TestServer& server = h.server();
    server.set_downloads({{"setup.bin", installer}, {"tampered.bin", tampered}});
    server.set_update_answers({
        {.status = 204, .body = {}, .hang = false},  // start-up
        {.status = 200, .body = manifest("missing.bin", signature), .hang = false},
        {.status = 200, .body = manifest("tampered.bin", signature), .hang = false},
        {.status = 200, .body = manifest("setup.bin", signature), .hang = false},
    });
    auto run = h.start("update-apply", {.program = folder_ / kTill,
                                        .args = {},
                                        .env = {{"WATCHDOG_FIXTURE_LOG", fixture_log_.string()}}});
    if (!run) {
      start_error_ = run.error();
      return;
    }
    run_.emplace(std::move(*run));
    staging_ = run_->user().home / ".local/share/com.nuvro.restaurantpos/updates";
    log_path_ = run_->user().local_app_data / "NUVRO" / "pos-desktop.log";

    failures_ = run_->wait_for(server, "failures", kReportTimeout, pos_origin());
    staged_after_failures_ = fs::exists(staging_);
    applied_ = run_->wait_for(server, "applied", kReportTimeout, pos_origin());
    // The till's own end, seen within a few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (run_->process().running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    if (!run_->process().running()) exited_at_ms_ = realtime_ms();
    release_started_ = wait_for_fixture_line("new-release start ", 30s);
    fixture_lines_ = read_lines(fixture_log_);
    log_ = read_lines(log_path_);
    diagnostics_ =
        h.diagnostics(*run_) + dump(log_) + "\n--- fixture log ---\n" + dump(fixture_lines_);
  }

  static void TearDownTestSuite() {
    Harness::get().server().set_update_answers({});
    Harness::get().server().set_downloads({});
    if (!folder_.empty()) {
      for (pid_t pid : processes_in(folder_)) ::kill(pid, SIGKILL);
    }
    run_.reset();
  }

  void SetUp() override { ASSERT_TRUE(run_) << start_error_; }

  static bool wait_for_fixture_line(const std::string& start, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : read_lines(fixture_log_)) {
        if (line.rfind(start, 0) == 0) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static inline std::string start_error_, diagnostics_, release_;
  static inline std::optional<ProgramRun> run_;
  static inline fs::path folder_, fixture_log_, staging_, log_path_;
  static inline std::optional<Report> failures_, applied_;
  static inline std::optional<double> exited_at_ms_;
  static inline bool staged_after_failures_ = false, release_started_ = false;
  static inline std::vector<std::string> log_, fixture_lines_;
};

TEST_F(UpdateApplyInTheWindow, FailuresRejectWithTheirTextsAndLeaveTheTillRunning) {
  ASSERT_TRUE(failures_) << diagnostics_;
  const auto& seen = failures_->data["failures"];
  ASSERT_EQ(seen.size(), 2u) << seen.dump();
  const std::string texts[] = {kMissing, kTampered};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(seen[i]["applied"], nlohmann::json({{"rejected", texts[i]}})) << seen.dump();
    EXPECT_EQ(seen[i]["status"]["downloading"], false) << seen.dump();
    EXPECT_EQ(seen[i]["status"]["error"], texts[i]) << seen.dump();
    EXPECT_EQ(count_of(texts_of(log_), "actualizacion fallida: " + texts[i]), 1u) << diagnostics_;
  }
  EXPECT_FALSE(staged_after_failures_) << "a failed apply staged files" << diagnostics_;
}

TEST_F(UpdateApplyInTheWindow, AGoodReleaseIsAnsweredThenTheTillExitsAndTheWatchdogInstallsIt) {
  ASSERT_TRUE(applied_) << diagnostics_;
  EXPECT_EQ(applied_->data["applied"], nlohmann::json({{"resolved", {{"ok", true}}}}))
      << applied_->data.dump();
  ASSERT_TRUE(exited_at_ms_) << "the till did not exit" << diagnostics_;
  const auto status = run_->process().wait_status();
  ASSERT_TRUE(status && WIFEXITED(*status)) << diagnostics_;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << diagnostics_;
  const double called = applied_->data["calledAt"].get<double>();
  const double answered = applied_->data["answeredAt"].get<double>();
  // The exit waits half a second after the answer.
  EXPECT_GE(*exited_at_ms_ - answered, 450.0) << diagnostics_;
  EXPECT_LT(*exited_at_ms_ - answered, 3000.0) << diagnostics_;
  std::printf(
      "[ figures ] applyNow() answered after %.0f ms; the till exited %.0f ms after the "
      "call\n",
      answered - called, *exited_at_ms_ - called);

  const auto texts = texts_of(log_);
  EXPECT_EQ(count_of(texts, "descargando actualizacion 1.3.0"), 3u) << diagnostics_;
  EXPECT_EQ(count_of(texts, "actualizacion 1.3.0 lista; reiniciando con vigilante"), 1u)
      << diagnostics_;

  ASSERT_TRUE(release_started_) << "the watchdog never started the new release" << diagnostics_;
  EXPECT_EQ(fixture_lines_.front(), "installer /S") << diagnostics_;
  EXPECT_EQ(file_bytes(folder_ / kTill), release_) << "the installer did not replace the till";
}

}  // namespace
}  // namespace e2e
