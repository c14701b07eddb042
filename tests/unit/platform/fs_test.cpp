#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

using test_support::TempDir;

struct JoinCase {
  const char* base;
  const char* part;
  const char* expected;
};

class PathJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(PathJoin, PutsOneSeparatorBetween) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::path_join(c.base, c.part), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathJoin,
                         testing::Values(JoinCase{"/data", "NUVRO", "/data/NUVRO"},
                                         JoinCase{"/data/", "NUVRO", "/data/NUVRO"},
                                         JoinCase{"C:\\Data\\", "NUVRO", "C:\\Data\\NUVRO"},
                                         JoinCase{"", "NUVRO", "NUVRO"},
                                         JoinCase{"/", "NUVRO", "/NUVRO"},
                                         JoinCase{"/data//", "x", "/data//x"},
                                         JoinCase{"/data", "", "/data/"}));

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
