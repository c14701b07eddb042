// The runner against a program in PowerShell's place that writes what the test gives it.

#include "printing/powershell_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "integration/fake_powershell/fake_powershell.h"

namespace {

using fake_powershell::kPathTail;
using test_support::write_file;

// Each test starts from the shared fixture: the fake sits at SystemRoot followed by kPathTail, its
// output and exit code variables are unset until will_write sets them, its arguments go to
// tmp_/args, and LOCALAPPDATA puts the runner's log under tmp_.
class PowerShellRunner : public fake_powershell::FakePowerShellTest {};

TEST_F(PowerShellRunner, OutputComesBackByteForByteAndTheRunIsLogged) {
  // The CRLF line ends must come back as they are; the runner does no line or encoding clean-up on
  // good UTF-8.
  will_write("HP LaserJet\r\nEPSON TM-T20\r\n", "", 0);
  auto out = printing::run_powershell("Get-Printer | Select-Object -ExpandProperty Name");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "HP LaserJet\r\nEPSON TM-T20\r\n");
  // One run gives exactly one entry, and the stderr field is written even when it is empty.
  EXPECT_EQ(log_texts(), "powershell rc=0 stderr=\n");
}

TEST_F(PowerShellRunner, TheScriptArrivesUnchangedAfterTheOptionsAndPrologue) {
  const std::string script =
      "$ErrorActionPreference = 'Stop'; Add-Type -TypeDefinition 'a \"b\" c\n  d\\\\'; "
      "if ([X]::Send('Bob''s printer','C:\\tmp\\')) { 'OK' } else { 'ERROR' }";
  will_write("", "", 0);
  ASSERT_TRUE(printing::run_powershell(script));
  // Each option is its own argument, in order. The prologue and the script are joined into one
  // last argument, so the quotes, doubled quotes, newline and backslashes in the script must reach
  // the child with no quoting added.
  std::vector<std::string> expected(printing::kPowerShellOptions.begin(),
                                    printing::kPowerShellOptions.end());
  expected.push_back(std::string(printing::kPowerShellPrologue) + script);
  EXPECT_EQ(args_seen(), expected);
}

// A non-zero exit code is not an error for the caller: the runner still answers with stdout, and
// the code shows only in the log.
TEST_F(PowerShellRunner, FailureInsidePowerShellIsStillSuccessWithTheCodeInTheLog) {
  struct Case {
    const char* what;
    std::string out;
    std::string err;
    int rc;
    std::string returned;
    std::string logged;
  };
  // The three bytes that each invalid sequence in either stream is expected to become.
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"non-zero code, error text trimmed", "",
       "  \r\nAdd-Type : error\r\n  at line 1\r\n\xE2\x80\x83", 1, "",
       "powershell rc=1 stderr=Add-Type : error\r\n  at line 1\n"},
      {"code with the top bit set", "x", "", 255, "x", "powershell rc=255 stderr=\n"},
      {"invalid UTF-8 in both streams", "a\xFFz\r\n", "\xC3(", 0, "a" + R + "z\r\n",
       "powershell rc=0 stderr=" + R + "(\n"},
  };
  for (const auto& c : cases) {
    // Removing the log keeps each case's expected text to its own single entry.
    std::filesystem::remove(tmp_ / "local/NUVRO/pos-desktop.log");
    will_write(c.out, c.err, c.rc);
    auto out = printing::run_powershell("x");
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(*out, c.returned) << c.what;
    EXPECT_EQ(log_texts(), c.logged) << c.what;
  }
}

TEST_F(PowerShellRunner, ChildEndedBySignalLogsTheNegatedSignal) {
  // Exit code 128+9 through the shell's convention is not what we want to see: the fake kills
  // itself instead.
  write_file(tmp_ / "kill.sh", "#!/bin/sh\nkill -9 $$\n");
  std::filesystem::permissions(tmp_ / "kill.sh", std::filesystem::perms::owner_all);
  std::filesystem::remove(tmp_ / "root" + kPathTail);
  ASSERT_EQ(::symlink((tmp_ / "kill.sh").c_str(), (tmp_ / "root" + kPathTail).c_str()), 0);
  // Even a child ended by a signal gives success to the caller.
  ASSERT_TRUE(printing::run_powershell("x"));
  EXPECT_EQ(log_texts(), "powershell rc=-9 stderr=\n");
}

TEST_F(PowerShellRunner, LargeOutputOnBothPipesDoesNotStall) {
  // Each stream is 1 MiB, far beyond a pipe's buffer. A runner that drained one pipe before the
  // other would leave the child blocked on the other pipe.
  const std::string out(1 << 20, 'o');
  const std::string err(1 << 20, 'e');
  will_write(out, err, 0);
  auto got = printing::run_powershell("x");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), out.size());
  // The whole 1 MiB of stderr is logged after one entry's prefix. The expected length counts a
  // ten-digit stamp, so stamps are taken to have that many digits.
  EXPECT_EQ(log().size(),
            std::string("[1765000000] powershell rc=0 stderr=\n").size() + err.size());
}

TEST_F(PowerShellRunner, BareNameIsLookedForOnPathButNeverInTheCurrentFolder) {
  // With no PowerShell under SystemRoot, the runner falls back to the bare name on PATH.
  env_.set("SystemRoot", tmp_ / "nowhere");
  std::filesystem::create_directories(tmp_ / "bin");
  std::filesystem::create_directories(tmp_ / "cwd");
  ASSERT_EQ(::symlink(NUVRO_FAKE_POWERSHELL, (tmp_ / "cwd/powershell.exe").c_str()), 0);
  test_support::ScopedCwd cwd(tmp_ / "cwd");
  will_write("found\r\n", "", 0);

  // "" and "." both stand for the current folder on POSIX.
  env_.set("PATH", ":.:" + tmp_ / "bin");
  // The only copy is in the current folder, reachable only through the empty and "." entries, so
  // the lookup must fail. Nothing is logged because no child was started.
  auto missing = printing::run_powershell("x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "program not found");
  EXPECT_EQ(log(), "");

  // Once a copy is in tmp_/bin, the same PATH finds it.
  ASSERT_EQ(::symlink(NUVRO_FAKE_POWERSHELL, (tmp_ / "bin/powershell.exe").c_str()), 0);
  auto found = printing::run_powershell("x");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, "found\r\n");
}

TEST_F(PowerShellRunner, AFullPathThatIsNotAbsoluteIsNeverTakenFromTheCurrentFolder) {
  // In the current folder: a program under every name the full path or the bare name could
  // give, each leaving a mark when it runs. The real one is on PATH.
  std::filesystem::create_directories(tmp_ / "cwd");
  std::filesystem::create_directories(tmp_ / "bin");
  ASSERT_EQ(::symlink(NUVRO_FAKE_POWERSHELL, (tmp_ / "bin/powershell.exe").c_str()), 0);
  const std::string mark = tmp_ / "planted-ran";
  // The three names are what an unset SystemRoot, the relative "Windows" and the bare name could
  // resolve to inside the current folder. Each planted script appends its $0 to the mark file.
  for (const auto& name : {"C:\\Windows" + std::string(kPathTail),
                           "Windows" + std::string(kPathTail), std::string("powershell.exe")}) {
    write_file(tmp_ / ("cwd/" + name),
               "#!/bin/sh\necho \"$0\" >> '" + mark + "'\nprintf 'planted\\r\\n'\n");
    std::filesystem::permissions(tmp_ / ("cwd/" + name), std::filesystem::perms::owner_all);
  }
  test_support::ScopedCwd cwd(tmp_ / "cwd");
  env_.set("PATH", tmp_ / "bin");
  will_write("real\r\n", "", 0);

  struct Case {
    const char* what;
    std::optional<std::string> system_root;
  };
  const Case cases[] = {
      {"unset", std::nullopt},
      {"relative", "Windows"},
      {"absolute without PowerShell", tmp_ / "nowhere"},
  };
  for (const auto& c : cases) {
    if (c.system_root) {
      env_.set("SystemRoot", *c.system_root);
    } else {
      env_.unset("SystemRoot");
    }
    auto out = printing::run_powershell("x");
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ(*out, "real\r\n") << c.what;
    // No mark file means no planted script ran; if one did, the message shows the names it ran
    // under.
    EXPECT_FALSE(test_support::read_file(mark))
        << c.what << ": " << test_support::read_file(mark).value_or("");
  }
}

TEST_F(PowerShellRunner, LaunchFailuresGiveTheirTextAndLogNothing) {
  // A NUL in the script is refused before launch with this text.
  auto nul = printing::run_powershell(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "nul byte found in provided data");

  // A folder at the full path passes the attribute test and then cannot be started.
  std::filesystem::remove(tmp_ / "root" + kPathTail);
  std::filesystem::create_directories(tmp_ / "root" + kPathTail);
  auto folder = printing::run_powershell("x");
  ASSERT_FALSE(folder);
  // The OS error text in the "(os error N)" form is passed on. As with the NUL case, nothing is
  // logged.
  EXPECT_EQ(folder.error(), "Permission denied (os error 13)");
  EXPECT_EQ(log(), "");
}

class PowerShellRunnerPath : public fake_powershell::FakePowerShellTest {};

TEST_F(PowerShellRunnerPath, SystemRootWithATrailingSeparatorIsUsedUnchanged) {
  // The doubled separator names another file here, so only an unchanged path finds this one.
  env_.set("SystemRoot", tmp_ / "root\\");
  env_.set("PATH", tmp_ / "empty");
  ASSERT_EQ(::symlink(NUVRO_FAKE_POWERSHELL, (tmp_ / "root\\" + kPathTail).c_str()), 0);
  will_write("doubled\r\n", "", 0);
  auto out = printing::run_powershell("x");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "doubled\r\n");
}

}  // namespace
