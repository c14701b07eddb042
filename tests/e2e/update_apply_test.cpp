// Applying an update in the real window: a till whose compiled-in update key is the build's test
// key, copied with our PowerShell stand-in into a folder of its own (the installer replaces the
// till there, never in the build folder). The page's applyNow() first meets a missing download
// and a tampered installer, then a good release: the till answers, exits, and the watchdog runs
// the test installer, which puts a test release in its place, and starts it. Then the hand-over
// itself: a page that applies the offered update at every start of its till, and a till whose
// file was replaced under it (as a package upgrade does) before it hands over.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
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
const std::string kWatchdog = "powershell.exe";
const std::string kWatchdogStillRuns =
    "El vigilante de la actualizaci\xc3\xb3n anterior sigue en marcha; espere a que termine antes "
    "de aplicar otra.";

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

// A process runs while any of its threads does (a zombie does not); its executable is that
// thread's. An executable replaced while it ran is still named by its path.
std::optional<fs::path> running_executable(const fs::path& proc_dir) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc_dir / "task", ec)) {
    const std::string stat = file_bytes(task.path() / "stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) continue;
    const char state = stat[name_end + 2];
    if (state == 'Z' || state == 'X') continue;
    std::string exe = fs::read_symlink(task.path() / "exe", ec).string();
    if (ec) continue;
    const std::string deleted = " (deleted)";
    if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    return exe;
  }
  return std::nullopt;
}

// A process that a program forks to start another one bears the program's executable until its
// exec; the kernel marks it so (PF_FORKNOEXEC in the flags, the ninth field of its stat).
bool forked_without_exec(const fs::path& proc_dir) {
  constexpr unsigned long kForkNoExec = 0x40;
  const std::string stat = file_bytes(proc_dir / "stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string skipped;
  for (int i = 0; i < 6; ++i) fields >> skipped;  // the state to the terminal's process group
  unsigned long flags = 0;
  fields >> flags;
  return (flags & kForkNoExec) != 0;
}

// The running processes that were started as `program`.
std::set<pid_t> processes_of(const fs::path& program) {
  std::set<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (running_executable(entry.path()) == program && !forked_without_exec(entry.path())) {
      pids.insert(std::stoi(name));
    }
  }
  return pids;
}

void kill_every_process_in(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto exe = running_executable(entry.path());
    if (exe && exe->parent_path() == folder) ::kill(std::stoi(name), SIGKILL);
  }
}

// One run of the test-key till from a folder of its own, our stand-in beside it, and the
// watchdog fixture's release and installer: the release runs a minute (longer than the watchdog
// watches), the installer copies the release over the till.
class TillInAFolder : public ::testing::Test {
 protected:
  // False, with start_error_ set, when the folder cannot be made.
  static bool prepare(std::string_view name) {
    run_.reset();
    start_error_.clear();
    if (!keys().ok()) {
      start_error_ = "the build's test key is missing";
      return false;
    }
    auto folder = Harness::get().new_folder(name);
    if (!folder) {
      start_error_ = folder.error();
      return false;
    }
    folder_ = *folder;
    fixture_log_ = folder_ / "fixture.log";
    const std::string fixture = file_bytes(NUVRO_E2E_WATCHDOG_FIXTURE);
    release_ = fixture + "\nFIXTURE\tapp\tnew-release\t60\n";
    installer_ = fixture + "\nFIXTURE\tinstaller\t" + (folder_ / "release").string() + "\t" +
                 (folder_ / kTill).string() + "\n";
    original_ = file_bytes(NUVRO_E2E_TEST_KEY_POS);
    if (!write_program(folder_ / "release", release_) ||
        !write_program(folder_ / kTill, original_) ||
        !write_program(folder_ / kWatchdog, file_bytes(NUVRO_E2E_POWERSHELL))) {
      start_error_ = "cannot prepare " + folder_.string();
      return false;
    }
    return true;
  }

  static std::string signed_for_1_3_0(const std::string& installer) {
    return keys().sign(installer, "timestamp:1\tversion:1.3.0");
  }

  static bool start(std::string_view scenario) {
    auto run =
        Harness::get().start(scenario, {.program = folder_ / kTill,
                                        .args = {},
                                        .env = {{"WATCHDOG_FIXTURE_LOG", fixture_log_.string()}}});
    if (!run) {
      start_error_ = run.error();
      return false;
    }
    run_.emplace(std::move(*run));
    staging_ = run_->user().home / ".local/share/com.nuvro.restaurantpos/updates";
    log_path_ = run_->user().local_app_data / "NUVRO" / "pos-desktop.log";
    return true;
  }

  // The till's own end, seen within a few milliseconds; when it was, if it was.
  static std::optional<double> wait_for_the_till_to_end() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (run_->process().running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    if (run_->process().running()) return std::nullopt;
    return realtime_ms();
  }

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

  static void TearDownTestSuite() {
    Harness::get().server().set_update_answers({});
    Harness::get().server().set_downloads({});
    if (!folder_.empty()) kill_every_process_in(folder_);
    run_.reset();
  }

  void SetUp() override { ASSERT_TRUE(run_) << start_error_; }

  static const test_support::MinisignKeyPair& keys() {
    static const test_support::MinisignKeyPair pair{fs::path(NUVRO_E2E_UPDATE_KEY_DIR)};
    return pair;
  }

  static inline std::string start_error_, diagnostics_, release_, installer_, original_;
  static inline std::optional<ProgramRun> run_;
  static inline fs::path folder_, fixture_log_, staging_, log_path_;
};

class UpdateApplyInTheWindow : public TillInAFolder {
 protected:
  static void SetUpTestSuite() {
    if (!prepare("update-apply")) return;
    std::string tampered = installer_;
    tampered[1000] ^= 0x20;
    const std::string signature = signed_for_1_3_0(installer_);
    TestServer& server = Harness::get().server();
    server.set_downloads({{"setup.bin", installer_}, {"tampered.bin", tampered}});
    server.set_update_answers({
        {.status = 204, .body = {}, .hang = false},  // start-up
        {.status = 200, .body = manifest("missing.bin", signature), .hang = false},
        {.status = 200, .body = manifest("tampered.bin", signature), .hang = false},
        {.status = 200, .body = manifest("setup.bin", signature), .hang = false},
    });
    if (!start("update-apply")) return;

    failures_ = run_->wait_for(server, "failures", kReportTimeout, pos_origin());
    staged_after_failures_ = fs::exists(staging_);
    applied_ = run_->wait_for(server, "applied", kReportTimeout, pos_origin());
    exited_at_ms_ = wait_for_the_till_to_end();
    release_started_ = wait_for_fixture_line("new-release start ", 30s);
    fixture_lines_ = read_lines(fixture_log_);
    log_ = read_lines(log_path_);
    diagnostics_ = Harness::get().diagnostics(*run_) + dump(log_) + "\n--- fixture log ---\n" +
                   dump(fixture_lines_);
  }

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

// With an installer that installs nothing, each till that the watchdog starts again applies at
// once. At most one till and one watchdog may ever run.
class HandOverAtEveryStart : public TillInAFolder {
 protected:
  static constexpr auto kWatched = 100s;
  static constexpr auto kSampleEvery = 100ms;

  static void SetUpTestSuite() {
    if (!prepare("handover-every-start")) return;
    const std::string installer = "#!/bin/sh\nexit 0\n";
    TestServer& server = Harness::get().server();
    server.set_downloads({{"setup.bin", installer}});
    // Every check, the start-up checks included, finds the release.
    server.set_update_answers(
        std::vector<UpdateAnswer>(60, {.status = 200,
                                       .body = manifest("setup.bin", signed_for_1_3_0(installer)),
                                       .hang = false}));
    if (!start("update-handover")) return;

    const auto start_time = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start_time < kWatched) {
      const auto tills = processes_of(folder_ / kTill);
      const auto watchdogs = processes_of(folder_ / kWatchdog);
      most_tills_ = std::max(most_tills_, tills.size());
      most_watchdogs_ = std::max(most_watchdogs_, watchdogs.size());
      for (const pid_t pid : tills) {
        if (tills_seen_.insert(pid).second) {
          const std::string proc = "/proc/" + std::to_string(pid);
          seen_as_ += file_bytes(proc + "/stat") + " | " + file_bytes(proc + "/cmdline") + "\n";
        }
      }
      watchdogs_seen_.insert(watchdogs.begin(), watchdogs.end());
      ++samples_;
      std::this_thread::sleep_for(kSampleEvery);
    }
    tills_at_end_ = processes_of(folder_ / kTill).size();
    watchdogs_at_end_ = processes_of(folder_ / kWatchdog).size();
    for (const auto& report : server.reports()) {
      if (report.kind == "applied") applied_.push_back(report.data);
    }
    log_ = read_lines(log_path_);
    diagnostics_ = Harness::get().diagnostics(*run_) + dump(log_);
  }

  static inline std::size_t most_tills_ = 0, most_watchdogs_ = 0, samples_ = 0;
  static inline std::size_t tills_at_end_ = 0, watchdogs_at_end_ = 0;
  static inline std::set<pid_t> tills_seen_, watchdogs_seen_;
  static inline std::string seen_as_;
  static inline std::vector<nlohmann::json> applied_;
  static inline std::vector<std::string> log_;
};

TEST_F(HandOverAtEveryStart, NeverTwoTillsOrTwoWatchdogsAndATillRunsAtTheEnd) {
  std::printf(
      "[ figures ] %zu samples: tills %zu at most, %zu in all; watchdogs %zu at most, %zu in "
      "all\n",
      samples_, most_tills_, tills_seen_.size(), most_watchdogs_, watchdogs_seen_.size());
  EXPECT_EQ(most_tills_, 1u) << seen_as_ << diagnostics_;
  EXPECT_EQ(most_watchdogs_, 1u) << diagnostics_;
  EXPECT_EQ(tills_at_end_, 1u) << diagnostics_;
  EXPECT_EQ(watchdogs_at_end_, 0u) << "the watchdog has ended" << diagnostics_;
  EXPECT_EQ(tills_seen_.size(), 2u) << "the first till and the one its watchdog started\n"
                                    << seen_as_;
}

TEST_F(HandOverAtEveryStart, TheSecondTillsApplyIsRefusedWhileTheWatchdogRuns) {
  ASSERT_GE(applied_.size(), 2u) << diagnostics_;
  EXPECT_EQ(applied_[0]["applied"], nlohmann::json({{"resolved", {{"ok", true}}}}));
  EXPECT_EQ(applied_[1]["applied"], nlohmann::json({{"rejected", kWatchdogStillRuns}}));
  EXPECT_EQ(applied_[1]["status"]["error"], kWatchdogStillRuns);
  EXPECT_EQ(applied_[1]["status"]["downloading"], false);
  EXPECT_EQ(count_of(texts_of(log_), "actualizacion fallida: " + kWatchdogStillRuns), 1u)
      << diagnostics_;
}

// A package upgrade replaced the till's file while it ran: the hand-over still names the
// till's path, the watchdog waits for the till, installs and starts the release there, and the
// rollback copy is the till that ran, not the file that took its place.
class HandOverAfterTheFileWasReplaced : public TillInAFolder {
 protected:
  static void SetUpTestSuite() {
    if (!prepare("handover-replaced")) return;
    TestServer& server = Harness::get().server();
    server.set_downloads({{"setup.bin", installer_}});
    server.set_update_answers({
        {.status = 204, .body = {}, .hang = false},  // start-up
        {.status = 200, .body = manifest("setup.bin", signed_for_1_3_0(installer_)), .hang = true},
    });
    if (!start("update-handover")) return;
    loaded_ = run_->wait_for(server, "loaded", kReportTimeout, pos_origin()).has_value();
    // The upgrade: the running file unlinked, another program at its path.
    std::error_code ec;
    fs::remove(folder_ / kTill, ec);
    replaced_ = !ec && write_program(folder_ / kTill, file_bytes(NUVRO_E2E_WATCHDOG_FIXTURE) +
                                                          "\nFIXTURE\tapp\tupgraded\t60\n");
    server.release_update_hang();

    applied_ = run_->wait_for(server, "applied", kReportTimeout, pos_origin());
    exited_ = wait_for_the_till_to_end().has_value();
    fixture_at_exit_ = read_lines(fixture_log_);
    wait_for_fixture_line("new-release start ", 30s);
    fixture_lines_ = read_lines(fixture_log_);
    diagnostics_ = Harness::get().diagnostics(*run_) + dump(read_lines(log_path_)) +
                   "\n--- fixture log ---\n" + dump(fixture_lines_);
  }

  static inline std::optional<Report> applied_;
  static inline bool loaded_ = false, replaced_ = false, exited_ = false;
  static inline std::vector<std::string> fixture_at_exit_, fixture_lines_;
};

TEST_F(HandOverAfterTheFileWasReplaced, TheWatchdogWaitsInstallsAndStartsTheReleaseAtThePath) {
  ASSERT_TRUE(loaded_ && replaced_) << diagnostics_;
  ASSERT_TRUE(applied_) << diagnostics_;
  EXPECT_EQ(applied_->data["applied"], nlohmann::json({{"resolved", {{"ok", true}}}}))
      << applied_->data.dump();
  ASSERT_TRUE(exited_) << diagnostics_;
  EXPECT_TRUE(fixture_at_exit_.empty())
      << "the watchdog installed before the till had ended" << diagnostics_;
  ASSERT_GE(fixture_lines_.size(), 2u) << diagnostics_;
  EXPECT_EQ(fixture_lines_[0], "installer /S") << diagnostics_;
  EXPECT_TRUE(fixture_lines_[1].starts_with("new-release start ")) << diagnostics_;
  EXPECT_EQ(file_bytes(folder_ / kTill), release_) << "the release stands at the till's path";
  EXPECT_TRUE(file_bytes(staging_ / "nuvro-pos-previous.exe") == original_)
      << "the rollback copy is the till that ran";
}

}  // namespace
}  // namespace e2e
