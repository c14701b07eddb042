// The log file on Windows: its line form, its place below LOCALAPPDATA, and its sharing with
// other openers (a viewer tailing it, a cleaner deleting it).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/log_writer.h"
#include "platform/fs.h"
#include "platform/win32/wide_text.h"
#include "support/test_env.h"
#include "support/win32_test.h"

namespace {

using platform::win32::to_wide;
using std::chrono::system_clock;
using test_support::ScopedEnv;
using test_support::TempDir;
using win32_test::kShareAll;
using win32_test::OpenFile;
using win32_test::read_file;

class WindowsLog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    env_.set("LOCALAPPDATA", tmp_.path());
  }
  std::string log_path() const { return tmp_.path() + "\\NUVRO\\pos-desktop.log"; }

  TempDir tmp_;
  ScopedEnv env_;
};

TEST_F(WindowsLog, LinesHaveTheStampTheTextAndALineFeedOnly) {
  logging::write_log_line("print_list: inicio",
                          system_clock::time_point(std::chrono::seconds(1700000000)));
  logging::write_log_line("", system_clock::time_point(std::chrono::seconds(-5)));
  logging::write_log_line("powershell rc=1 stderr=uno\r\ndos \xC3\xB1");
  const auto content = read_file(log_path());
  ASSERT_TRUE(content);
  const std::regex form(
      "\\[1700000000\\] print_list: inicio\n"
      "\\[0\\] \n"
      "\\[[1-9][0-9]*\\] powershell rc=1 stderr=uno\r\ndos \xC3\xB1\n");
  EXPECT_TRUE(std::regex_match(*content, form)) << *content;
}

TEST_F(WindowsLog, BaseEndingInABackslashAndOutsideAscii) {
  const std::string base = tmp_.path() + "\\Usuarios\\Jos\xC3\xA9\\";
  env_.set("LOCALAPPDATA", base);
  logging::write_log_line("uno");
  EXPECT_TRUE(read_file(base + "NUVRO\\pos-desktop.log"));
}

// Another program may read, write or delete the file while the till holds it open.
TEST_F(WindowsLog, OpenLogSharesReadingWritingAndDeletion) {
  logging::write_log_line("first");
  auto log = platform::AppendFile::open_regular(log_path());
  ASSERT_TRUE(log);
  {
    OpenFile other(to_wide(log_path()), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                   OPEN_EXISTING);
    EXPECT_TRUE(other.is_open()) << other.error();
  }
  EXPECT_TRUE(log->append("more\n"));
  EXPECT_TRUE(::DeleteFileW(to_wide(log_path()).c_str())) << ::GetLastError();
}

// A viewer that holds the file open, sharing it, does not keep lines out.
TEST_F(WindowsLog, LineReachesAFileAnotherProgramHoldsOpen) {
  logging::write_log_line("first");
  OpenFile viewer(to_wide(log_path()), GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_TRUE(viewer.is_open());
  logging::write_log_line("second");
  const auto content = read_file(log_path());
  ASSERT_TRUE(content);
  EXPECT_NE(content->find("] second\n"), std::string::npos) << *content;
}

// A holder that shares nothing keeps the line out; the caller goes on, and the next line after
// it lets go arrives.
TEST_F(WindowsLog, FileHeldWithoutSharingDropsTheLineSilently) {
  logging::write_log_line("first");
  {
    OpenFile holder(to_wide(log_path()), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(holder.is_open());
    logging::write_log_line("dropped");
  }
  logging::write_log_line("third");
  const auto content = read_file(log_path());
  ASSERT_TRUE(content);
  EXPECT_EQ(content->find("dropped"), std::string::npos) << *content;
  EXPECT_NE(content->find("] third\n"), std::string::npos) << *content;
}

// Appends land at the end the file has at that moment: two writers never overwrite each
// other's bytes.
TEST_F(WindowsLog, TwoThreadsBothReachTheFileWhole) {
  // Wine finds the end of the file and writes there in two steps, so two appending handles
  // can write over each other there; Windows appends in one.
  if (win32_test::running_under_wine()) GTEST_SKIP() << "Wine's appends are not atomic";
  constexpr int kLines = 200;
  const std::string a(100, 'a');
  const std::string b(100, 'b');
  std::thread first([&] {
    for (int i = 0; i < kLines; ++i) logging::write_log_line(a);
  });
  std::thread second([&] {
    for (int i = 0; i < kLines; ++i) logging::write_log_line(b);
  });
  first.join();
  second.join();
  const auto content = read_file(log_path());
  ASSERT_TRUE(content);
  std::size_t count_a = 0, count_b = 0;
  for (std::size_t at = content->find(a); at != std::string::npos; at = content->find(a, at + 1)) {
    ++count_a;
    at += a.size() - 1;
  }
  for (std::size_t at = content->find(b); at != std::string::npos; at = content->find(b, at + 1)) {
    ++count_b;
    at += b.size() - 1;
  }
  EXPECT_EQ(count_a, static_cast<std::size_t>(kLines));
  EXPECT_EQ(count_b, static_cast<std::size_t>(kLines));
}

TEST_F(WindowsLog, NoLocalAppDataWritesNothing) {
  env_.unset("LOCALAPPDATA");
  test_support::ScopedCwd cwd(tmp_.path());
  logging::write_log_line("nowhere");
  EXPECT_FALSE(read_file(tmp_.path() + "\\NUVRO\\pos-desktop.log"));
}

// A device in the log file's place is opened but never written to.
TEST(WindowsAppendFile, RefusesADevice) {
  EXPECT_FALSE(platform::AppendFile::open_regular("NUL"));
}

}  // namespace
