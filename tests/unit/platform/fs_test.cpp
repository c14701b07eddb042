/*
 * Tests the path helpers and the private file writer. path_join puts one separator between base
 * and part unless the base already ends in one. parent_folder takes the path up to its last
 * forward slash. create_dir_all makes missing folders and reports failure as false without
 * throwing. write_private_file reports a missing folder with the system's text.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/system_error.h"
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

// Either '/' or '\' at the end of the base counts as a separator, and nothing is added after an
// empty base. Doubled separators are left as they are, and an empty part still gets the separator.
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

// A path directly under the root gives "/". A backslash is no separator, and a path with no slash
// has no parent folder.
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

// A folder that already exists, even written with a trailing slash, counts as success.
TEST(CreateDirAll, AnExistingFolderIsSuccess) {
  TempDir tmp;
  EXPECT_TRUE(platform::create_dir_all(tmp.path()));
  EXPECT_TRUE(platform::create_dir_all(tmp.path() + "/"));
}

// Both the path of a regular file and a path below it fail, and the file keeps its content.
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

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A missing folder is not created; the error is the system's text for it.
TEST(WritePrivateFile, MissingFolderGivesTheSystemText) {
  TempDir tmp;
  auto missing = platform::write_private_file(tmp / "no/job.bin", bytes_of("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            platform::system_error_text(test_support::error_number_missing_folder()));
}

}  // namespace
