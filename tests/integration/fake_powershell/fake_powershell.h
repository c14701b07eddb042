#pragma once
// A fixture that puts the fake PowerShell where the runner looks first, with the log in a
// temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "unit/support/test_env.h"

namespace fake_powershell {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kPathTail = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

// SystemRoot points at a folder where the full path names a copy of the fake: on Windows in the
// folders the path names, on POSIX in one file whose name holds the backslashes.
class FakePowerShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    env_.set("LOCALAPPDATA", tmp_ / "local");
    env_.set("SystemRoot", tmp_ / "root");
    const std::filesystem::path fake = tmp_ / "root" + kPathTail;
    std::filesystem::create_directories(fake.parent_path());
    std::filesystem::copy_file(NUVRO_FAKE_POWERSHELL, fake);
    env_.unset("FAKE_PS_STDOUT");
    env_.unset("FAKE_PS_STDERR");
    env_.unset("FAKE_PS_RC");
    env_.set("FAKE_PS_ARGS", tmp_ / "args");
  }

  void will_write(const std::string& out, const std::string& err, int rc) {
    write_file(tmp_ / "out", out);
    write_file(tmp_ / "err", err);
    env_.set("FAKE_PS_STDOUT", tmp_ / "out");
    env_.set("FAKE_PS_STDERR", tmp_ / "err");
    env_.set("FAKE_PS_RC", std::to_string(rc));
  }

  std::string log() { return read_file(tmp_ / "local/NUVRO/pos-desktop.log").value_or(""); }

  // The log's lines without their time stamps.
  std::string log_texts() {
    std::string texts;
    const std::string all = log();
    std::size_t at = 0;
    while (at < all.size()) {
      const auto stamp_end = all.find("] ", at);
      const auto next = all.find("\n[", at);
      const auto end = next == std::string::npos ? all.size() : next + 1;
      if (stamp_end != std::string::npos && stamp_end < end) {
        texts += all.substr(stamp_end + 2, end - stamp_end - 2);
      }
      at = end;
    }
    return texts;
  }

  std::vector<std::string> args_seen() {
    std::vector<std::string> args;
    const std::string all = read_file(tmp_ / "args").value_or("");
    std::size_t at = 0;
    for (auto nul = all.find('\0'); nul != std::string::npos; nul = all.find('\0', at)) {
      args.push_back(all.substr(at, nul - at));
      at = nul + 1;
    }
    return args;
  }

  TempDir tmp_;
  ScopedEnv env_;
};

}  // namespace fake_powershell
