/*
 * Tests of the update hand-over to a watchdog. They check the PowerShell script's exact bytes and
 * the arguments powershell.exe gets. They check what stage_update_files writes into the data
 * folder's updates folder, and what each failure leaves behind. They check launch_update_watchdog
 * without a data folder, without PowerShell, and while an earlier watchdog runs. They check how
 * earlier_watchdog_runs judges the pid record and how exit_after_delay ends the process. The
 * launch tests point XDG_DATA_HOME and PATH into a temporary folder, so a test can put its own
 * powershell.exe on PATH.
 */
#include "update/watchdog.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "support/headless_app.h"
#include "support/test_env.h"
#include "update/watchdog_script.h"

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Splits text only on CR LF, so a lone LF stays inside a line. The piece after the last CR LF is
// always added: "a\r\nb\r\n" gives {"a", "b", ""}.
std::vector<std::string> crlf_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string_view::npos;
       start = end + 2) {
    lines.emplace_back(text.substr(start, end - start));
  }
  lines.emplace_back(text.substr(start));  // what follows the last CR LF
  return lines;
}

// Unkeyed BLAKE2b with a 32-byte digest, written as 64 lowercase hex digits plus the terminator
// that sodium_bin2hex adds.
std::string blake2b_hex(std::string_view text) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

TEST(WatchdogScript, HasItsExactBytesLinesAndCharacters) {
  const std::string_view script = update::watchdog_script();
  // Size and digest together pin every byte, so any edit to the script text fails here first.
  EXPECT_EQ(script.size(), 1095u);
  EXPECT_EQ(blake2b_hex(script),
            "1ecdd96263b7ce9cdc943565bdd4903d8d197a50f746c21a59fcb9f3b10340de");

  const auto lines = crlf_lines(script);
  // 32 lines that each end in CR LF, plus the empty piece after the last one.
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines.back(), "") << "the last line ends with CR LF too";
  EXPECT_EQ(lines.front(), "param(");
  EXPECT_EQ(lines[8], "# 2) Instala la versi\xc3\xb3n nueva en silencio.");
  EXPECT_EQ(lines[19], "Start-Process -FilePath $Installer -ArgumentList '/S' -Wait");
  EXPECT_EQ(lines[31], "exit 1");
  std::size_t blank = 0;
  // The loop stops before the final empty piece. Each real line must hold no stray CR, LF or tab,
  // and must not end in a space.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << "line " << i + 1;
    if (line.empty()) {
      ++blank;
      continue;
    }
    EXPECT_NE(line.back(), ' ') << "line " << i + 1;
  }
  EXPECT_EQ(blank, 6u);

  std::size_t characters = 0, non_ascii = 0, accented_o = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const auto byte = static_cast<unsigned char>(script[i]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes count. Each ó is
    // C3 B3: four of them give 8 non-ASCII bytes and 1095 − 4 = 1091 characters.
    if ((byte & 0xc0) != 0x80) ++characters;
    if (byte >= 0x80) ++non_ascii;
    if (script.substr(i, 2) == "\xc3\xb3") ++accented_o;
  }
  EXPECT_EQ(characters, 1091u);
  EXPECT_EQ(accented_o, 4u);
  EXPECT_EQ(non_ascii, 8u) << "nothing outside ASCII but the four letters";
  // The script must not begin with a UTF-8 byte order mark.
  EXPECT_FALSE(script.starts_with("\xef\xbb\xbf"));
}

TEST(WatchdogCommandLine, TheTenArgumentsInTheirOrder) {
  EXPECT_EQ(update::kWatchdogProgram, "powershell.exe");
  // Paths with spaces must come through as single arguments, exactly as given, with no quoting
  // added.
  const auto arguments = update::watchdog_arguments(
      "/home/ana maria/.local/share/com.nuvro.restaurantpos/updates/update-watchdog.ps1",
      "/i dir/nuvro-pos-update.exe", "/opt/nuvro pos/nuvro-pos", "/r/nuvro-pos-previous.exe");
  const std::vector<std::string> expected = {
      "-NoProfile",
      "-ExecutionPolicy",
      "Bypass",
      "-WindowStyle",
      "Hidden",
      "-File",
      "/home/ana maria/.local/share/com.nuvro.restaurantpos/updates/update-watchdog.ps1",
      "/i dir/nuvro-pos-update.exe",
      "/opt/nuvro pos/nuvro-pos",
      "/r/nuvro-pos-previous.exe"};
  EXPECT_EQ(arguments, expected);
}

// A view over the string's bytes; the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Staging : public testing::Test {
 protected:
  // The folder name holds a space, so every path staging builds holds one too.
  std::string data_dir() const { return temp_ / "data home/com.nuvro.restaurantpos"; }
  std::string staged(std::string_view name) const {
    return platform::path_join(platform::path_join(data_dir(), "updates"), name);
  }
  TempDir temp_;
};

TEST_F(Staging, FirstApplyCreatesTheFoldersAndWritesBothFilesByteForByte) {
  // The length 15 is given so that the embedded NUL and the 0xff byte are part of the installer.
  const std::string installer("MZ\0\x01\xff installer", 15);
  const auto paths =
      update::stage_update_files(data_dir(), bytes_of(installer), update::watchdog_script());
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->installer, staged("nuvro-pos-update.exe"));
  EXPECT_EQ(paths->script, staged("update-watchdog.ps1"));
  // Only the rollback copy's path is returned here; its file is checked in the launch tests.
  EXPECT_EQ(paths->rollback, staged("nuvro-pos-previous.exe"));
  EXPECT_EQ(read_file(staged("nuvro-pos-update.exe")), installer);
  EXPECT_EQ(read_file(staged("update-watchdog.ps1")), std::string(update::watchdog_script()));
}

TEST_F(Staging, SecondApplyReplacesTheFiles) {
  // A shorter second apply shows that files are replaced whole, with no tail of the longer first
  // content left over.
  ASSERT_TRUE(update::stage_update_files(data_dir(), bytes_of(std::string(5000, 'a')),
                                         "an older and longer script text"));
  const auto again = update::stage_update_files(data_dir(), bytes_of("new"), "short");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(staged("nuvro-pos-update.exe")), "new");
  EXPECT_EQ(read_file(staged("update-watchdog.ps1")), "short");
}

TEST_F(Staging, AFileNamedUpdatesInTheWayStopsBeforeAnythingIsWritten) {
  std::filesystem::create_directories(data_dir());
  // A file where the updates folder should be makes the folder creation fail with EEXIST, and the
  // file itself is left as it was.
  write_file(platform::path_join(data_dir(), "updates"), "not a folder");
  const auto paths = update::stage_update_files(data_dir(), bytes_of("x"), "y");
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(),
            platform::system_error_text(test_support::error_number_already_exists()));
  EXPECT_EQ(read_file(platform::path_join(data_dir(), "updates")), "not a folder");
}

TEST_F(Staging, AnInstallerFileThatCannotBeWrittenLeavesTheEarlierScript) {
  // A folder at the installer's path makes opening it for writing fail with EISDIR. The script
  // from the earlier apply stays, since the installer is written first.
  std::filesystem::create_directories(staged("nuvro-pos-update.exe"));  // in the way
  write_file(staged("update-watchdog.ps1"), "script of an earlier apply");
  const auto paths = update::stage_update_files(data_dir(), bytes_of("x"), "new script");
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(),
            platform::system_error_text(test_support::error_number_folder_in_the_way()));
  EXPECT_EQ(read_file(staged("update-watchdog.ps1")), "script of an earlier apply");
}

TEST_F(Staging, AScriptFileThatCannotBeWrittenLeavesTheInstallerWritten) {
  // Here the installer is written before the script fails; the installer is not removed
  // afterwards.
  std::filesystem::create_directories(staged("update-watchdog.ps1"));
  const auto paths = update::stage_update_files(data_dir(), bytes_of("installer"), "script");
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(),
            platform::system_error_text(test_support::error_number_folder_in_the_way()));
  EXPECT_EQ(read_file(staged("nuvro-pos-update.exe")), "installer");
}

namespace launch {

class Launch : public testing::Test {
 protected:
  // Launches write under the temporary folder. PATH holds only that folder, so no powershell.exe
  // is found unless a test writes one there.
  Launch() {
    env_.set("XDG_DATA_HOME", temp_ / "data home");
    env_.set("PATH", temp_.path());  // holds no powershell.exe
  }
  std::string staged(std::string_view name) const {
    return temp_ / "data home/com.nuvro.restaurantpos/updates/" + std::string(name);
  }
  test_support::ScopedEnv env_;
  TempDir temp_;
  testing_support::HeadlessApp app_;
};

TEST_F(Launch, WithoutAKnownDataFolderItIsUnknownPathAndNothingIsWritten) {
  // With neither variable set, no data folder can be derived; the result is "unknown path" and
  // nothing is written.
  env_.unset("XDG_DATA_HOME");
  env_.unset("HOME");
  const auto launched =
      update::launch_update_watchdog(app_.app().handle(), bytes_of("x"), update::watchdog_script());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "unknown path");
  EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(Launch, WithoutPowerShellTheStagedFilesAndTheRollbackCopyStay) {
  // Staging happens before the start is tried. The rollback copy is the running test binary, read
  // through /proc/self/exe, and it keeps the owner's execute right.
  const auto launched = update::launch_update_watchdog(app_.app().handle(), bytes_of("installer"),
                                                       update::watchdog_script());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "program not found");
  EXPECT_EQ(read_file(staged("nuvro-pos-update.exe")), "installer");
  EXPECT_EQ(read_file(staged("update-watchdog.ps1")), std::string(update::watchdog_script()));
  EXPECT_EQ(read_file(staged("nuvro-pos-previous.exe")), read_file("/proc/self/exe"));
  const auto rights = std::filesystem::status(staged("nuvro-pos-previous.exe")).permissions();
  EXPECT_NE(rights & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST_F(Launch, AFailedRollbackCopyDoesNotStopTheHandOver) {
  // The failed copy is only logged. The launch goes on and still fails, but only because there is
  // no PowerShell.
  std::filesystem::create_directories(staged("nuvro-pos-previous.exe"));  // cannot be copied over
  const auto launched = update::launch_update_watchdog(app_.app().handle(), bytes_of("installer"),
                                                       update::watchdog_script());
  EXPECT_EQ(launched.error(), "program not found") << "the start was still tried";
  const auto log = read_file(temp_ / "data home/NUVRO/pos-desktop.log").value_or("");
  EXPECT_NE(log.find("] no se pudo guardar la copia de la version actual: " +
                     platform::system_error_text(EISDIR) + "\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(std::filesystem::is_directory(staged("nuvro-pos-previous.exe")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(staged("")),
                          std::filesystem::directory_iterator()),
            4)
      << "the installer, the script, the hand-over lock and what stands at the copy's path";
}

TEST_F(Launch, WhileAnEarlierWatchdogRunsNothingIsStagedOrStarted) {
  // The record names this test process by id and start time, so it reads as a watchdog that still
  // runs.
  const auto self = platform::running_process(platform::current_process_id());
  ASSERT_TRUE(self);
  std::filesystem::create_directories(staged(""));
  write_file(staged("update-watchdog.pid"),
             std::to_string(self->id) + " " + std::to_string(self->started) + "\n");
  const auto launched = update::launch_update_watchdog(app_.app().handle(), bytes_of("installer"),
                                                       update::watchdog_script());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(),
            "El vigilante de la actualizaci\xc3\xb3n anterior sigue en marcha; espere a que "
            "termine antes de aplicar otra.");
  // The check comes before staging, so neither the installer nor the copy is written.
  EXPECT_FALSE(std::filesystem::exists(staged("nuvro-pos-update.exe")));
  EXPECT_FALSE(std::filesystem::exists(staged("nuvro-pos-previous.exe")));
}

TEST_F(Launch, TheRecordNamesTheStartedWatchdogWhileItRuns) {
  // A shell script named powershell.exe that sleeps one second, so the launch succeeds and the
  // watchdog can be seen in the record while it runs.
  write_file(temp_ / "powershell.exe", "#!/bin/sh\n/bin/sleep 1\n");
  std::filesystem::permissions(temp_ / "powershell.exe", std::filesystem::perms::owner_all);
  const std::string data_dir = temp_ / "data home/com.nuvro.restaurantpos";
  const auto launched = update::launch_update_watchdog(app_.app().handle(), bytes_of("installer"),
                                                       update::watchdog_script());
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_TRUE(update::earlier_watchdog_runs(data_dir));
  // Polls for up to 150 × 20 ms = 3 s, well past the one-second sleep, for the record to stop
  // counting.
  for (int i = 0; i < 150 && update::earlier_watchdog_runs(data_dir); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(update::earlier_watchdog_runs(data_dir)) << "the watchdog has ended";
}

}  // namespace launch

namespace earlier_watchdog {

class EarlierWatchdog : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(self); }
  TempDir temp;
  // temp is declared first, so its path exists when these members are initialized.
  const std::string data_dir = temp / "data";
  const std::string record = data_dir + "/updates/update-watchdog.pid";
  // The test process's own identity; SetUp stops the test when it cannot be read, since the cases
  // depend on it.
  const std::optional<platform::ProcessIdentity> self =
      platform::running_process(platform::current_process_id());
};

// What the staging folder's record may hold; only a process that still runs holds up an apply,
// so a record that is damaged or outlived its watchdog never blocks updates for good.
TEST_F(EarlierWatchdog, OnlyARecordOfAProcessThatStillRunsCounts) {
  // A process that exits at once. The loop waits up to 100 × 20 ms = 2 s for it to end, so that
  // its identity names a process that no longer runs.
  auto ended = platform::start_detached_process("/bin/sh", platform::ProgramLookup::kPathAsGiven,
                                                {"sh", "-c", "exit 0"});
  ASSERT_TRUE(ended) << ended.error();
  for (int i = 0; i < 100 && platform::still_running(*ended); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto text = [](const platform::ProcessIdentity& process) {
    return std::to_string(process.id) + " " + std::to_string(process.started) + "\n";
  };
  const struct {
    const char* what;
    std::optional<std::string> record;
    bool runs;
  } cases[] = {
      {"no record", std::nullopt, false},
      {"a process that runs", text(*self), true},
      {"its id with another start time", text({self->id, self->started + 1}), false},
      {"a process that has ended", text(*ended), false},
      // A start time that could not be read when the watchdog was started.
      {"a process that runs, its start time unknown", text({self->id, 0}), true},
      {"a process that has ended, its start time unknown", text({ended->id, 0}), false},
      {"an empty record", "", false},
      {"a record cut short", std::to_string(self->id) + " ", false},
      {"no numbers", "vigilante\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir + "/updates");
    // For "no record" nothing is written at the path.
    if (c.record) write_file(record, *c.record);
    EXPECT_EQ(update::earlier_watchdog_runs(data_dir), c.runs);
  }
}

// Only a small regular file that is no link is read; anything else there counts as no record.
// Links are tried where the system makes them (Wine does not).
TEST_F(EarlierWatchdog, OnlyASmallRegularFileThatIsNoLinkIsARecord) {
  const std::string running = std::to_string(self->id) + " " + std::to_string(self->started) + "\n";
  write_file(temp / "record elsewhere", running);
  // Leading zeros still spell the number: only the length refuses it.
  const auto padded = [&](std::size_t size) {
    // Zeros are put in front up to the given total: if running were 15 bytes, padded(64) would add
    // 49 zeros.
    return std::string(size - running.size(), '0') + running;
  };
  enum class Kind { kFile, kLinkToTheRecordElsewhere, kFolder };
  const struct {
    const char* what;
    Kind kind;
    std::string content;
    bool runs;
  } cases[] = {
      {"a well-formed record", Kind::kFile, running, true},
      {"a link to a well-formed record", Kind::kLinkToTheRecordElsewhere, "", false},
      {"a folder", Kind::kFolder, "", false},
      {"a record of 64 bytes", Kind::kFile, padded(64), true},
      {"a record of 65 bytes", Kind::kFile, padded(65), false},
      {"a record after a mebibyte of zeros", Kind::kFile, padded(1 << 20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir + "/updates");
    std::error_code no_link;
    switch (c.kind) {
      case Kind::kFile:
        write_file(record, c.content);
        break;
      case Kind::kLinkToTheRecordElsewhere:
        // The error_code form keeps a system without links from throwing; that case is then
        // skipped below.
        std::filesystem::create_symlink(temp / "record elsewhere", record, no_link);
        break;
      case Kind::kFolder:
        std::filesystem::create_directory(record);
        break;
    }
    if (!no_link) {
      EXPECT_EQ(update::earlier_watchdog_runs(data_dir), c.runs);
    }
  }
}

}  // namespace earlier_watchdog

namespace delayed_exit {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ExitAfterDelay, EndsWithCodeZeroHalfASecondLaterThroughTheEventLoop) {
  // In the threadsafe style the child re-runs the test binary, so the threads the child starts are
  // allowed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The start is taken in the parent, so the measured time includes the child's own start.
  const auto start = Clock::now();
  EXPECT_EXIT(
      {
        testing_support::HeadlessApp app;
        std::thread([handle = app.app().handle()] { update::exit_after_delay(handle); }).detach();
        app.app().run();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_GE(seconds_since(start), 0.5);
}

TEST(ExitAfterDelay, EndsAtOnceFromItsThreadWhenNoEventLoopRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = Clock::now();
  EXPECT_EXIT(
      {
        testing_support::HeadlessApp app;
        std::thread([handle = app.app().handle()] { update::exit_after_delay(handle); }).join();
        std::_Exit(3);  // not reached: the thread ended the process
      },
      testing::ExitedWithCode(0), "");
  EXPECT_GE(seconds_since(start), 0.5);
}

}  // namespace delayed_exit

}  // namespace
