#include "platform/fs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/case_print.h"
#include "support/test_env.h"

namespace {

using test_support::TempDir;

struct JoinCase {
  const char* name;
  const char* base;
  const char* part;
  const char* expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
  test_support::print_fields(os, "base", test_support::literal(c.base), "part",
                             test_support::literal(c.part), "expected",
                             test_support::literal(c.expected));
}

class PathJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(PathJoin, PutsOneSeparatorBetween) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::path_join(c.base, c.part), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathJoin,
    testing::Values(JoinCase{"Plain", "/data", "NUVRO", "/data/NUVRO"},
                    JoinCase{"BaseEndsInSeparator", "/data/", "NUVRO", "/data/NUVRO"},
                    JoinCase{"BaseEndsInBackslash", "C:\\Data\\", "NUVRO", "C:\\Data\\NUVRO"},
                    JoinCase{"EmptyBase", "", "NUVRO", "NUVRO"},
                    JoinCase{"RootBase", "/", "NUVRO", "/NUVRO"},
                    JoinCase{"DoubleSeparatorKept", "/data//", "x", "/data//x"},
                    JoinCase{"EmptyPart", "/data", "", "/data/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParentFolder, IsThePathUpToItsLastSlash) {
  const struct {
    const char* path;
    std::optional<std::string> expected;
  } cases[] = {
      {"/opt/nuvro pos/nuvro-pos", "/opt/nuvro pos"},
      {"/nuvro-pos", "/"},
      {"/opt/dir\\with backslash/x", "/opt/dir\\with backslash"},
      {"nuvro-pos", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::parent_folder(c.path), c.expected) << "path " << c.path;
  }
}

TEST(CreateDirAll, MakesEveryMissingFolder) {
  TempDir tmp;
  const std::string path = tmp / "a/b/c";
  EXPECT_TRUE(platform::create_dir_all(path));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(CreateDirAll, AnExistingFolderIsSuccess) {
  TempDir tmp;
  EXPECT_TRUE(platform::create_dir_all(tmp.path()));
  EXPECT_TRUE(platform::create_dir_all(tmp.path() + "/"));
}

TEST(CreateDirAll, FailsWithoutThrowingWhenAFileIsInTheWay) {
  TempDir tmp;
  test_support::write_file(tmp / "file", "x");
  EXPECT_FALSE(platform::create_dir_all(tmp / "file"));
  EXPECT_FALSE(platform::create_dir_all(tmp / "file/below"));
  EXPECT_EQ(test_support::read_file(tmp / "file"), "x");
}

TEST(CreateDirAll, EmptyPathIsNoFolder) {
  EXPECT_FALSE(platform::create_dir_all(""));
}

}  // namespace

namespace {

using test_support::read_file;
using test_support::write_file;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(WritePrivateFile, NewFileOnlyThisUserCanRead) {
  TempDir tmp;
  const std::string path = tmp / "job.bin";
  const std::string job("\x1B@\0\xFFreceipt", 10);
  ASSERT_TRUE(platform::write_private_file(path, bytes_of(job)));
  EXPECT_EQ(read_file(path), job);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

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

  const std::string folder = tmp / "folder.bin";
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(platform::write_private_file(folder, bytes_of("job")));

  if (::geteuid() == 0) {
    const std::string foreign = tmp / "foreign.bin";
    write_file(foreign, "theirs");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto refused = platform::write_private_file(foreign, bytes_of("job"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "File exists (os error 17)");
    EXPECT_EQ(read_file(foreign), "theirs");
  }
}

TEST(WritePrivateFile, MissingFolderGivesTheSystemText) {
  TempDir tmp;
  auto missing = platform::write_private_file(tmp / "no/job.bin", bytes_of("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
