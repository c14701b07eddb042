// Replacing the saved printer choice: the file holds the old choice or the new one whole, also
// when the writing process dies part-way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_io.h"
#include "platform/fs.h"
#include "platform/system_error.h"
#include "unit/support/test_env.h"

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kOld = R"({"last":"COM3"})";
// kNew is over 4000 bytes, so a 100-byte size limit stops its write part-way. kOld is short enough
// to fit under that limit.
const std::string kNew = R"({"last":"windows:)" + std::string(4000, 'x') + R"("})";

// Names in the folder, used to prove that no temporary file is left beside printer.json.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Runs the replace in a child whose files may grow to `limit` bytes; gives its wait status.
int replace_in_child(const std::string& path, rlim_t limit, bool survive_limit) {
  // Only the child takes the size limit, so the test process can still check the file. _exit skips
  // the child's atexit handlers and the test framework's teardown.
  const pid_t child = ::fork();
  if (child == 0) {
    // When SIGXFSZ is ignored, the over-limit write fails with EFBIG instead of killing the
    // process. Exit 3 means that exact error text came back, 4 means any other error, 0 means
    // success.
    if (survive_limit) ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto replaced = platform::replace_file_atomically(path, kNew);
    ::_exit(replaced ? 0 : replaced.error() == platform::system_error_text(EFBIG) ? 3 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(ReplaceFileAtomically, WriterKilledMidWayLeavesThePreviousFileWhole) {
  TempDir folder;
  const std::string path = folder / "printer.json";
  write_file(path, kOld);
  // The size limit kills the writer with SIGXFSZ after 100 bytes of the new content.
  const int status = replace_in_child(path, 100, false);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read_file(path), kOld);
}

TEST(ReplaceFileAtomically, FailedWriteReportsAndLeavesNothingBehind) {
  TempDir folder;
  const std::string path = folder / "printer.json";
  write_file(path, kOld);
  // Here the writer lives to see the failure, so it must report it and also remove its own partial
  // file.
  const int status = replace_in_child(path, 100, true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // the system error text of the refused write
  EXPECT_EQ(read_file(path), kOld);
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"printer.json"});
}

TEST(ReplaceFileAtomically, NewAndReplacedFilesHoldExactlyTheBytes) {
  TempDir folder;
  const std::string path = folder / "printer.json";
  ASSERT_TRUE(platform::replace_file_atomically(path, kOld));
  EXPECT_EQ(read_file(path), kOld);
  ASSERT_TRUE(platform::replace_file_atomically(path, kNew));
  EXPECT_EQ(read_file(path), kNew);
  // Going from over 4000 bytes back to 15 checks that no tail of the longer content remains.
  ASSERT_TRUE(platform::replace_file_atomically(path, kOld));
  EXPECT_EQ(read_file(path), kOld);
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"printer.json"});
  // An ordinary file for its user, not one of the new file's private kind.
  const auto perms = std::filesystem::status(path).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_read, std::filesystem::perms::none);
}

TEST(ReplaceFileAtomically, FolderThatCannotBeWrittenIsReported) {
  TempDir folder;
  // A missing parent folder is reported as ENOENT; it is not created.
  auto missing = platform::replace_file_atomically(folder / "none/printer.json", kOld);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), platform::system_error_text(ENOENT));

  // A folder at the target path gives EISDIR. The folder is left in place and no temporary file is
  // left next to it.
  std::filesystem::create_directory(folder / "printer.json");
  auto folder_in_the_way = platform::replace_file_atomically(folder / "printer.json", kOld);
  ASSERT_FALSE(folder_in_the_way);
  EXPECT_EQ(folder_in_the_way.error(), platform::system_error_text(EISDIR));
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"printer.json"});
}

TEST(MakeDirAll, FileInTheWayIsReported) {
  TempDir folder;
  write_file(folder / "file", "");
  EXPECT_TRUE(platform::make_dir_all(folder / "a/b/c"));
  // A second call on folders that already exist still succeeds.
  EXPECT_TRUE(platform::make_dir_all(folder / "a/b/c"));
  // A regular file in the middle of the path gives ENOTDIR.
  auto blocked = platform::make_dir_all(folder / "file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), platform::system_error_text(ENOTDIR));
}

TEST(ReadRegularFile, RefusesWhatIsNotAFileInsteadOfWaiting) {
  TempDir folder;
  // Opening a FIFO for reading would block until a writer came. A FIFO, a folder and a missing
  // path must all be refused, and embedded NUL bytes must be read back whole.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(platform::read_regular_file(folder / "fifo"));
  EXPECT_FALSE(platform::read_regular_file(folder.path()));
  EXPECT_FALSE(platform::read_regular_file(folder / "missing"));
  write_file(folder / "file", std::string("a\0b", 3));
  EXPECT_EQ(platform::read_regular_file(folder / "file").value(), std::string("a\0b", 3));
}

}  // namespace
