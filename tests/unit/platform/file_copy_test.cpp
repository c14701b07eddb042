// Copying a file over another, as the rollback copy of the running program is kept: the target
// holds its earlier content or the whole copy, and nothing is left beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/system_error.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Sorted file names in the folder, so two listings compare equal whatever order the system
// returns.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Byte i is (i * 131 + i / 7) & 0xff, for example 0, 131, and 150 at i = 7, so a misplaced block
// shows up in the comparison.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

// The old target, at 5 * 64 KiB, is longer than the new content, so the copy must also drop its
// tail.
TEST(CopyFileOver, ReplacesTheTargetWholeAndLeavesNothingBeside) {
  TempDir tmp;
  // More than one buffer, and not a whole number of them.
  const std::string program = pattern(3 * 64 * 1024 + 17);
  write_file(tmp / "nuvro-pos.exe", program);
  write_file(tmp / "nuvro-pos-previous.exe", pattern(5 * 64 * 1024));
  ASSERT_TRUE(platform::copy_file_over(tmp / "nuvro-pos.exe", tmp / "nuvro-pos-previous.exe"));
  EXPECT_TRUE(read_file(tmp / "nuvro-pos-previous.exe") == program);

  // An empty source copied to a name that does not exist yet creates an empty file there.
  write_file(tmp / "empty.exe", "");
  ASSERT_TRUE(platform::copy_file_over(tmp / "empty.exe", tmp / "new.exe"));
  EXPECT_EQ(read_file(tmp / "new.exe"), "");
  // Exactly the four names remain, with no temporary file beside them.
  EXPECT_EQ(entries(tmp.path()),
            (std::vector<std::string>{"empty.exe", "new.exe", "nuvro-pos-previous.exe",
                                      "nuvro-pos.exe"}));
}

// Each case makes the copy fail in a different way. Afterwards the target must be as it was and
// the folder listing unchanged.
TEST(CopyFileOver, AFailedCopyLeavesTheEarlierTargetAndNothingBeside) {
  enum class Source { kNone, kFolder, kFile };
  const struct {
    const char* what;
    Source source;
    bool target_is_a_folder;
    std::string error;  // empty: the system's text is not the same everywhere
  } cases[] = {
      {"no source", Source::kNone, false,
       platform::system_error_text(test_support::error_number_no_such_file())},
      {"a folder as the source", Source::kFolder, false, ""},
      {"a folder at the target", Source::kFile, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string from = tmp / "nuvro-pos.exe";
    const std::string to = tmp / "nuvro-pos-previous.exe";
    // With kNone nothing is created, so the source is missing.
    if (c.source == Source::kFolder) fs::create_directory(fs::u8path(from));
    if (c.source == Source::kFile) write_file(from, pattern(1000));
    if (c.target_is_a_folder) {
      fs::create_directory(fs::u8path(to));
    } else {
      write_file(to, "the copy of an earlier apply");
    }
    // Snapshot taken before the copy, compared afterwards to show nothing was added or removed.
    const auto before = entries(tmp.path());

    const auto copied = platform::copy_file_over(from, to);
    ASSERT_FALSE(copied);
    if (!c.error.empty()) {
      EXPECT_EQ(copied.error(), c.error);
    }
    if (c.target_is_a_folder) {
      EXPECT_TRUE(fs::is_directory(fs::u8path(to)));
    } else {
      EXPECT_EQ(read_file(to), "the copy of an earlier apply");
    }
    EXPECT_EQ(entries(tmp.path()), before);
  }
}

}  // namespace
