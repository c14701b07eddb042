// raw_print's decisions and log lines, with a fake PowerShell printing what the test gives it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "integration/fake_powershell/fake_powershell.h"
#include "platform/system_error.h"
#include "printing/spooler_transport.h"

namespace {

using test_support::read_file;

// The span points into the string's own storage, so it is valid only while that string lives
// unchanged. A string built with an explicit length, like the job below, keeps its embedded NUL
// bytes in the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class RawPrint : public fake_powershell::FakePowerShellTest {
 protected:
  // The apostrophe in the temporary folder's name puts a quote into the print file path that
  // raw_print builds. The two FAKE_PS_COPY variables let the test read from seen.bin what reached
  // that file, even after raw_print removes it.
  void SetUp() override {
    FakePowerShellTest::SetUp();
    std::filesystem::create_directories(tmp_ / "O'Brien");
    temp_folder_is(tmp_ / "O'Brien");
    env_.set("FAKE_PS_COPY_FROM", printing::print_file_path());
    env_.set("FAKE_PS_COPY_TO", tmp_ / "seen.bin");
  }
  // POSIX takes the temporary folder from TMPDIR, Windows from TMP.
  void temp_folder_is(const std::string& folder) {
    env_.set("TMPDIR", folder);
    env_.set("TMP", folder);
  }
};

TEST_F(RawPrint, OutputDecidesAndTheFileIsGoneAfterEveryRun) {
  struct Case {
    const char* what;
    std::string out;
    int rc;
    bool ok;
    std::string text;  // the failure text
  };
  // Success is decided only by "OK" appearing anywhere in the output, whatever the exit code. So
  // "xxOKyy" with rc 1 succeeds, while "ok" in lower case fails. The failure text carries the
  // queue name and the output as printed.
  const std::vector<Case> cases = {
      {"OK with a line end", "OK\r\n", 0, true, ""},
      {"OK inside other text", "xxOKyy", 1, true, ""},
      {"ERROR", "ERROR\r\n", 0, false, "El spooler no aceptó el trabajo (Bob's printer): ERROR"},
      {"lower-case ok", "ok\r\n", 0, false, "El spooler no aceptó el trabajo (Bob's printer): ok"},
      {"nothing printed", "", 1, false, "El spooler no aceptó el trabajo (Bob's printer): "},
  };
  // The job is 10 bytes: ESC, '@', "Hola", '\n', GS, 'V' and a final NUL. The length argument
  // keeps that NUL, which is why the log reports 10 bytes.
  const std::string job("\x1B@Hola\n\x1DV\x00", 10);
  for (const auto& c : cases) {
    // Both files are removed before each case, so the log holds only this run and seen.bin cannot
    // pass on from an earlier case.
    std::filesystem::remove(tmp_ / "local/NUVRO/pos-desktop.log");
    std::filesystem::remove(tmp_ / "seen.bin");
    will_write(c.out, "", c.rc);
    auto sent = printing::raw_print("Bob's printer", bytes_of(job));
    EXPECT_EQ(sent.has_value(), c.ok) << c.what;
    // Every run logs its exit code and standard error first. The error is empty here because
    // will_write gives none.
    const std::string rc_line = "powershell rc=" + std::to_string(c.rc) + " stderr=\n";
    if (c.ok) {
      EXPECT_EQ(log_texts(), rc_line + "raw_print: OK -> Bob's printer (10 bytes)\n") << c.what;
    } else {
      EXPECT_EQ(sent.error(), c.text) << c.what;
      EXPECT_EQ(log_texts(), rc_line + "raw_print: ERROR -> " + c.text + "\n") << c.what;
    }
    EXPECT_EQ(read_file(tmp_ / "seen.bin"), job) << c.what;
    // The print file is removed after successes and failures alike.
    EXPECT_FALSE(std::filesystem::exists(printing::print_file_path())) << c.what;
  }
  // The script named the queue and the path with their quotes doubled.
  const auto args = args_seen();
  ASSERT_FALSE(args.empty());
  std::string quoted_path = printing::print_file_path();
  common::replace_all(quoted_path, "'", "''");
  // This confirms that the path really holds the folder's apostrophe, so the check below tests the
  // doubling.
  EXPECT_NE(quoted_path.find("O''Brien"), std::string::npos) << quoted_path;
  // args.back() is the argument list of the last run, which carries the script text.
  EXPECT_NE(args.back().find("Send('Bob''s printer','" + quoted_path + "')"), std::string::npos);
}

TEST_F(RawPrint, PowerShellThatCannotStartIsLoggedAndTheFileRemoved) {
  // With SystemRoot and PATH pointing at folders that do not exist, no PowerShell can be found.
  // The log line then takes a different form, and no rc line comes before it.
  env_.set("SystemRoot", tmp_ / "nowhere");
  env_.set("PATH", tmp_ / "empty");
  auto sent = printing::raw_print("Recibos", bytes_of("x"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "program not found");
  EXPECT_EQ(log_texts(), "raw_print: ERROR powershell -> program not found\n");
  // The file is gone here too, so it was written before the launch failed and removed afterwards.
  EXPECT_FALSE(std::filesystem::exists(printing::print_file_path()));
}

TEST_F(RawPrint, FileThatCannotBeWrittenFailsWithoutLogOrRun) {
  // The print file cannot be created in a missing folder. The empty log and the empty argument
  // record show that the write comes before both logging and the launch.
  temp_folder_is(tmp_ / "missing");
  will_write("OK", "", 0);
  auto sent = printing::raw_print("Recibos", bytes_of("x"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), platform::system_error_text(test_support::error_number_missing_folder()));
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(args_seen().empty());
}

TEST_F(RawPrint, ALinkPlantedAtThePathIsRefused) {
  const std::string victim = tmp_ / "victim";
  test_support::write_file(victim, "precious");
  // The link points at another file. The already-exists error and the unchanged victim show that
  // the print file is created exclusively, without following the link.
  std::filesystem::create_symlink(victim, printing::print_file_path());
  will_write("OK", "", 0);
  auto sent = printing::raw_print("Recibos", bytes_of("x"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), platform::system_error_text(test_support::error_number_already_exists()));
  EXPECT_EQ(read_file(victim), "precious");
}

}  // namespace
