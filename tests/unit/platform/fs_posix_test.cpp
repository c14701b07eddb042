// The private file's POSIX side: its mode, and the links and other users' files it never
// writes through.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "support/test_env.h"

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A view over the string's bytes without copying, so the string must outlive its use.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only a leading '/' makes a path absolute here: drive letters, backslash shares, "./" and the
// empty path do not.
TEST(AbsolutePath, BeginsWithASlash) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"/opt/nuvro", true},
      {"//x", true},
      {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", false},
      {"\\\\server\\share", false},
      {"./powershell.exe", false},
      {"bin", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_absolute_path(c.path), c.absolute) << "path " << c.path;
  }
}

// A new file gets mode 0600 whatever the umask.
TEST(WritePrivateFile, NewFileOnlyThisUserCanRead) {
  TempDir tmp;
  const std::string path = tmp / "job.bin";
  // The explicit length 10 keeps the embedded NUL and the bytes after it.
  const std::string job("\x1B@\0\xFFreceipt", 10);
  ASSERT_TRUE(platform::write_private_file(path, bytes_of(job)));
  EXPECT_EQ(read_file(path), job);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A longer 0644 file of the same user is replaced: the content is only "new" and the mode drops to
// 0600.
TEST(WritePrivateFile, StaleFileOfOurOwnIsReplaced) {
  TempDir tmp;
  const std::string path = tmp / "job.bin";
  write_file(path, "an older and longer job");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(platform::write_private_file(path, bytes_of("new")));
  EXPECT_EQ(read_file(path), "new");
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A symbolic link at the path is refused with the file-exists text; the link stays and its target
// is untouched.
TEST(WritePrivateFile, NeverWritesThroughALinkOrIntoAnotherUsersFile) {
  TempDir tmp;
  const std::string target = tmp / "target";
  write_file(target, "keep");
  const std::string link = tmp / "link.bin";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto through_link = platform::write_private_file(link, bytes_of("job"));
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  // A folder at the path is refused as well.
  const std::string folder = tmp / "folder.bin";
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(platform::write_private_file(folder, bytes_of("job")));

  // Giving a file to another owner needs root, so this part runs only as root.
  if (::geteuid() == 0) {
    const std::string foreign = tmp / "foreign.bin";
    write_file(foreign, "theirs");
    // Owner and group 65534 make the file another user's, which must be refused and left
    // unchanged.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto refused = platform::write_private_file(foreign, bytes_of("job"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "File exists (os error 17)");
    EXPECT_EQ(read_file(foreign), "theirs");
  }
}

}  // namespace
