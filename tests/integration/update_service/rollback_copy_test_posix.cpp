// The rollback copy of the running program on a disk that fills up while it is written: the
// staging folder on a tmpfs of a few hundred KiB, and our stand-in PowerShell as the watchdog
// that the hand-over starts. The copy of an earlier apply is what the watchdog would put back
// over the till.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_error.h"
#include "support/headless_app.h"
#include "support/log_lines.h"
#include "support/small_disk.h"
#include "support/test_env.h"
#include "update/watchdog.h"
#include "update/watchdog_script.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;

constexpr std::size_t kPage = 4096;
constexpr const char* kCopyFailedPrefix = "no se pudo guardar la copia de la version actual: ";

std::size_t pages(std::size_t bytes) {
  return (bytes + kPage - 1) / kPage * kPage;
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + i / 13) & 0xff);
  return bytes;
}

class RollbackCopyOnASmallDisk : public testing::Test {
 protected:
  RollbackCopyOnASmallDisk() {
    env_.set("XDG_DATA_HOME", data_home_);
    env_.set("LOCALAPPDATA", local_.path());
    fs::create_directories(temp_ / "bin");
    fs::copy_file(NUVRO_STANDIN_POWERSHELL, temp_ / "bin/powershell.exe");
    env_.set("PATH", temp_ / "bin");
    fs::create_directories(data_home_);
  }
  ~RollbackCopyOnASmallDisk() override {
    // The stand-in would wait for this program to end and then install over it.
    if (watchdog_ > 0) {
      ::kill(watchdog_, SIGKILL);
      for (int i = 0; i < 250 && ::kill(watchdog_, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
    }
  }

  std::string staged(const std::string& name) const {
    return data_home_ + "/com.nuvro.restaurantpos/updates/" + name;
  }

  // A disk of `bytes` for the data folder, with the staging folder as an earlier apply left it,
  // its rollback copy included. False when this machine cannot give one.
  bool stage_an_earlier_apply_on_a_disk_of(std::size_t bytes) {
    disk_.emplace(data_home_, bytes);
    if (!disk_->unavailable().empty()) return false;
    fs::create_directories(staged(""));
    test_support::write_file(staged("nuvro-pos-previous.exe"), earlier_copy_);
    fs::permissions(staged("nuvro-pos-previous.exe"), fs::perms::owner_all);
    return true;
  }

  common::Result<void> hand_over() {
    const auto handed = update::launch_update_watchdog(
        app_.app().handle(),
        {reinterpret_cast<const std::uint8_t*>(installer_.data()), installer_.size()},
        update::watchdog_script());
    if (const auto record = read_file(staged("update-watchdog.pid"))) {
      watchdog_ = std::atoi(record->c_str());
    }
    watchdog_runs_ = update::earlier_watchdog_runs(data_home_ + "/com.nuvro.restaurantpos");
    return handed;
  }

  // Entries of the staging folder that hold part of a rollback copy, the copy itself aside.
  std::vector<std::string> stray_copies() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(staged(""))) {
      const std::string name = entry.path().filename().string();
      if (name != "nuvro-pos-previous.exe" && name.find("previous") != std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }

  std::vector<std::string> copy_failures() const {
    std::vector<std::string> lines;
    for (auto& text : test_support::log_texts(local_)) {
      if (text.starts_with(kCopyFailedPrefix)) lines.push_back(text);
    }
    return lines;
  }

  test_support::ScopedEnv env_;
  test_support::TempDir temp_;
  test_support::TempDir local_;
  std::string data_home_ = temp_ / "data";
  std::optional<test_support::SmallDisk> disk_;  // gone only after the watchdog
  std::string program_ = read_file("/proc/self/exe").value_or("");
  std::string earlier_copy_ = pattern(64 * 1024, 131);
  std::string installer_ = pattern(8 * 1024, 7);
  testing_support::HeadlessApp app_;
  pid_t watchdog_ = -1;
  bool watchdog_runs_ = false;
};

// What the staging folder holds besides the copies, with a few pages to spare for folders and
// the watchdog's record.
std::size_t staging_room(const std::string& earlier, const std::string& installer) {
  return pages(earlier.size()) + pages(installer.size()) + pages(update::watchdog_script().size()) +
         16 * kPage;
}

TEST_F(RollbackCopyOnASmallDisk, ACopyCutShortLeavesTheEarlierOneAndTheHandOverGoesOn) {
  ASSERT_GT(program_.size(), 16 * kPage);
  // Room for half of the program beside the earlier copy.
  if (!stage_an_earlier_apply_on_a_disk_of(staging_room(earlier_copy_, installer_) +
                                           program_.size() / 2)) {
    GTEST_SKIP() << disk_->unavailable();
  }

  const auto handed = hand_over();
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_TRUE(watchdog_runs_) << "the watchdog was started and recorded";
  EXPECT_EQ(read_file(staged("nuvro-pos-update.exe")), installer_);
  EXPECT_TRUE(read_file(staged("nuvro-pos-previous.exe")) == earlier_copy_)
      << "the earlier rollback copy is no longer whole";
  EXPECT_EQ(stray_copies(), std::vector<std::string>{});
  EXPECT_EQ(copy_failures(),
            std::vector<std::string>{kCopyFailedPrefix + platform::system_error_text(ENOSPC)});
}

TEST_F(RollbackCopyOnASmallDisk, ACopyThatFitsReplacesTheEarlierOneWhole) {
  // Room for the whole program beside the earlier copy, with a few pages to spare.
  if (!stage_an_earlier_apply_on_a_disk_of(staging_room(earlier_copy_, installer_) +
                                           pages(program_.size()))) {
    GTEST_SKIP() << disk_->unavailable();
  }

  const auto handed = hand_over();
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_TRUE(watchdog_runs_);
  EXPECT_TRUE(read_file(staged("nuvro-pos-previous.exe")) == program_)
      << "the rollback copy is not the running program";
  const auto rights = fs::status(staged("nuvro-pos-previous.exe")).permissions();
  EXPECT_NE(rights & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(stray_copies(), std::vector<std::string>{});
  EXPECT_EQ(copy_failures(), std::vector<std::string>{});
}

}  // namespace
