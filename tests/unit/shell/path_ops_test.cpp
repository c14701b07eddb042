/*
 * Checks the pure path helpers in shell::path_ops against tables of inputs and expected outputs.
 * normalize folds dot segments and repeated slashes, join and resolve build on it, and basename,
 * dirname, extname and is_absolute split a path into names.
 */
#include "shell/modules/path_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace ops = shell::path_ops;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(PathOps, NormalizeFoldsDotsAndSlashes) {
  // A trailing slash survives normalization. `..` above the root is dropped, while a leading
  // relative `..` is kept. An empty or fully folded path becomes `.`.
  const Pairs cases = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"a//b///c", "a/b/c"},
      {"a/b/", "a/b/"},
      {"/../..", "/"},
      {"../a/../../b", "../../b"},
      {"./", "./"},
      {".", "."},
      {"", "."},
      {"/", "/"},
      {"a/..", "."},
      {"//", "/"},
      {"a/../..", ".."},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(ops::normalize(path), normal) << path;
}

TEST(PathOps, JoinAndResolve) {
  EXPECT_EQ(ops::join({"/srv", "till", "../logs", "pos.log"}), "/srv/logs/pos.log");
  EXPECT_EQ(ops::join({"a", "", "/b"}), "a/b");
  EXPECT_EQ(ops::join({}), ".");
  // An absolute part restarts resolution, so `/etc` discards `/srv/till`. A relative result is
  // placed under the given working folder and, unlike normalize, loses its trailing slash.
  EXPECT_EQ(ops::resolve({"/srv", "till", "/etc", "x"}, "/work"), "/etc/x");
  EXPECT_EQ(ops::resolve({"a", "b/"}, "/work"), "/work/a/b");
  EXPECT_EQ(ops::resolve({}, "/work"), "/work");
  EXPECT_EQ(ops::resolve({"/.."}, "/work"), "/");
}

TEST(PathOps, NamesOfAPath) {
  struct Case {
    std::string path, basename, dirname, extname;
  };
  const Case cases[] = {
      {"/srv/till/pos.log", "pos.log", "/srv/till", "log"},
      {"/srv/till/", "till", "/srv", ""},
      {"pos.tar.gz", "pos.tar.gz", ".", "gz"},
      {".profile", ".profile", ".", ""},
      {"name.", "name.", ".", ""},
      {"/", "", "/", ""},
      {"/top", "top", "/", ""},
      {"", "", ".", ""},
      {"a//b", "b", "a", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops::basename(c.path), c.basename) << c.path;
    EXPECT_EQ(ops::dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(ops::extname(c.path), c.extname) << c.path;
  }
  EXPECT_EQ(ops::basename("/srv/pos.log", ".log"), "pos");
  EXPECT_EQ(ops::basename("/srv/.log", ".log"), ".log");  // never the empty name
  EXPECT_TRUE(ops::is_absolute("/srv"));
  EXPECT_FALSE(ops::is_absolute("srv/x"));
  EXPECT_FALSE(ops::is_absolute(""));
}

}  // namespace
