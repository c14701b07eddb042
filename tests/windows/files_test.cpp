// Files and folders through the wide Win32 calls: joins, folder creation, whole-file writes
// shared with other openers, the private file, atomic replacement and reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/fs.h"
#include "platform/win32/wide_text.h"
#include "support/test_env.h"
#include "support/win32_test.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::to_wide;
using test_support::TempDir;
using win32_test::kShareAll;
using win32_test::OpenFile;
using win32_test::read_file;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// INVALID_FILE_ATTRIBUTES covers both a missing path and a failed call, and both count as no
// folder.
bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A base that already ends in a backslash or a slash keeps that separator and gets no second one;
// an empty base gives the part alone.
TEST(WindowsPathJoin, PutsOneBackslashBetween) {
  const struct {
    const char* base;
    const char* part;
    const char* expected;
  } cases[] = {
      {"C:\\Users\\caja\\AppData\\Local", "NUVRO", "C:\\Users\\caja\\AppData\\Local\\NUVRO"},
      {"C:\\Datos\\", "NUVRO", "C:\\Datos\\NUVRO"},
      {"C:/Datos/", "NUVRO", "C:/Datos/NUVRO"},
      {"", "NUVRO", "NUVRO"},
      {"C:\\", "Temp", "C:\\Temp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::path_join(c.base, c.part), c.expected) << "base " << c.base;
  }
}

// A separator right after a drive, or a lone root separator, is kept, so "C:\\nuvro-pos.exe" gives
// "C:\\". A path with no separator gives nullopt.
TEST(WindowsParentFolder, IsThePathUpToItsLastSeparator) {
  const struct {
    const char* path;
    std::optional<std::string> expected;
  } cases[] = {
      {"C:\\Program Files\\NUVRO\\nuvro-pos.exe", "C:\\Program Files\\NUVRO"},
      {"C:/Program Files/NUVRO/nuvro-pos.exe", "C:/Program Files/NUVRO"},
      {"C:\\nuvro-pos.exe", "C:\\"},
      {"\\nuvro-pos.exe", "\\"},
      {"\\\\server\\share\\nuvro-pos.exe", "\\\\server\\share"},
      {"nuvro-pos.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::parent_folder(c.path), c.expected) << "path " << c.path;
  }
}

// A drive letter needs a separator after it, and only letters count as drives; two leading
// separators, in either direction, make a network or device path absolute.
TEST(WindowsAbsolutePath, IsADriveAndASeparatorOrANetworkPath) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Windows\\System32", true},
      {"c:/windows", true},
      {"\\\\server\\share\\x", true},
      {"//server/share", true},
      {"\\\\?\\C:\\x", true},
      {"C:Windows", false},  // the drive's current folder
      {"\\Windows", false},  // the current drive's root
      {"Windows\\System32", false},
      {".\\powershell.exe", false},
      {"1:\\x", false},
      {"C:", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_absolute_path(c.path), c.absolute) << "path " << c.path;
  }
}

class WindowsFiles : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  // Joins with a backslash; the SetUp assertion makes sure the temporary folder has a path to
  // join.
  std::string at(const std::string& relative) const { return tmp_.path() + "\\" + relative; }
  TempDir tmp_;
};

TEST_F(WindowsFiles, FoldersAreMadeWithEveryMissingParent) {
  // Mixes both separators, ends in a separator and holds a UTF-8 name, so the wide conversion and
  // every missing parent are exercised.
  const std::string deep = at("uno\\dos/tres\\Caf\xC3\xA9\\");
  ASSERT_TRUE(platform::make_dir_all(deep));
  EXPECT_TRUE(is_folder(deep));
  EXPECT_TRUE(platform::make_dir_all(deep)) << "an existing folder is no failure";
  EXPECT_TRUE(platform::create_dir_all(at("uno")));
  // The first three characters of the temporary path give its drive root, which already exists.
  EXPECT_TRUE(platform::make_dir_all(tmp_.path().substr(0, 3))) << "a drive's root";
}

TEST_F(WindowsFiles, FileInTheWayOfAFolderGivesTheSystemText) {
  test_support::write_file(at("in-the-way"), "x");
  const auto made = platform::make_dir_all(at("in-the-way\\below"));
  ASSERT_FALSE(made);
  // The system's error text is followed by the error number in parentheses.
  EXPECT_TRUE(made.error().ends_with(")")) << made.error();
  EXPECT_NE(made.error().find(" (os error "), std::string::npos) << made.error();
  const auto over = platform::make_dir_all(at("in-the-way"));
  ASSERT_FALSE(over);
  // Making a folder where a file already stands fails with error 183.
  EXPECT_TRUE(over.error().ends_with(" (os error 183)")) << over.error();
  // An empty path is refused.
  EXPECT_FALSE(platform::make_dir_all(""));
}

TEST_F(WindowsFiles, PathExistsForFilesAndFolders) {
  test_support::write_file(at("file"), "x");
  EXPECT_TRUE(platform::path_exists(at("file")));
  EXPECT_TRUE(platform::path_exists(tmp_.path()));
  EXPECT_FALSE(platform::path_exists(at("missing")));
}

// The spooler's temporary file: emptied when it exists, and open to readers, writers and
// deleters meanwhile.
TEST_F(WindowsFiles, WholeFileIsReplacedAlsoWhileAnotherProgramHoldsIt) {
  const std::string path = at("nuvro-print-1.bin");
  ASSERT_TRUE(platform::write_whole_file(path, bytes_of("a long first job")));
  {
    OpenFile reader(to_wide(path), GENERIC_READ, kShareAll, OPEN_EXISTING);
    ASSERT_TRUE(reader.is_open());
    const auto written = platform::write_whole_file(path, bytes_of("\x1B@short"));
    ASSERT_TRUE(written) << written.error();
  }
  // Only the short content remains: the write truncates, so no tail of the longer first job is
  // left behind.
  EXPECT_EQ(read_file(path), "\x1B@short");
  EXPECT_TRUE(platform::remove_file(path));
  // A second removal fails because the file is already gone.
  EXPECT_FALSE(platform::remove_file(path));
}

TEST_F(WindowsFiles, WholeFileRefusedByAHolderThatSharesNothing) {
  const std::string path = at("held.bin");
  ASSERT_TRUE(platform::write_whole_file(path, bytes_of("x")));
  OpenFile holder(to_wide(path), GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_TRUE(holder.is_open());
  const auto written = platform::write_whole_file(path, bytes_of("y"));
  ASSERT_FALSE(written);
  // A holder that shares nothing makes the write fail with error 32.
  EXPECT_TRUE(written.error().ends_with(" (os error 32)")) << written.error();
}

TEST_F(WindowsFiles, PrivateFileReplacesAFileOfTheUsersAndRefusesAFolder) {
  const std::string path = at("nuvro-print-2.bin");
  ASSERT_TRUE(platform::write_private_file(path, bytes_of("first")));
  const auto again = platform::write_private_file(path, bytes_of("second"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(path), "second");
  ASSERT_TRUE(::CreateDirectoryW(to_wide(at("folder")).c_str(), nullptr));
  const auto folder = platform::write_private_file(at("folder"), bytes_of("x"));
  ASSERT_FALSE(folder);
  // The refused write leaves the folder in place as a folder.
  EXPECT_TRUE(is_folder(at("folder")));
}

TEST_F(WindowsFiles, CopyOverReplacesTheTarget) {
  test_support::write_file(at("from.exe"), "new");
  test_support::write_file(at("to.exe"), "old and longer");
  ASSERT_TRUE(platform::copy_file_over(at("from.exe"), at("to.exe")));
  // The longer target is replaced entirely, not overwritten in part.
  EXPECT_EQ(read_file(at("to.exe")), "new");
  const auto missing = platform::copy_file_over(at("missing.exe"), at("to.exe"));
  ASSERT_FALSE(missing);
  // A missing source gives error 2, and the check on it reads only the error text.
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
}

TEST_F(WindowsFiles, AtomicReplaceLeavesTheNewContentAndNoStrayFile) {
  const std::string path = at("printer.json");
  ASSERT_TRUE(platform::replace_file_atomically(path, "{\"last\":\"COM3\"}"));
  ASSERT_TRUE(platform::replace_file_atomically(path, "{\"last\":\"windows:EPSON\"}"));
  EXPECT_EQ(read_file(path), "{\"last\":\"windows:EPSON\"}");
  std::vector<std::string> names;
  // The listing is built from the wide form of the path, so a non-ASCII temporary path still lists
  // correctly.
  for (const auto& entry : fs::directory_iterator(fs::path(to_wide(tmp_.path())))) {
    names.push_back(entry.path().filename().string());
  }
  // After two replacements only the target remains, with no temporary file left beside it.
  EXPECT_EQ(names, std::vector<std::string>{"printer.json"});
}

TEST_F(WindowsFiles, AtomicReplaceIntoAMissingFolderFailsWithTheSystemText) {
  const auto replaced = platform::replace_file_atomically(at("missing\\printer.json"), "{}");
  ASSERT_FALSE(replaced);
  // A missing parent gives error 3; the replacement does not create folders.
  EXPECT_TRUE(replaced.error().ends_with(" (os error 3)")) << replaced.error();
}

TEST_F(WindowsFiles, ReadGivesEveryByteAndRefusesFoldersAndDevices) {
  // A NUL, 0xFF and a CR LF pair, so any text-mode translation or early stop would show up.
  const std::string content("\0\xFF\r\n", 4);
  test_support::write_file(at("printer.json"), content);
  EXPECT_EQ(platform::read_regular_file(at("printer.json")).value(), content);
  EXPECT_FALSE(platform::read_regular_file(tmp_.path()));
  // The "NUL" device is refused like the folder.
  EXPECT_FALSE(platform::read_regular_file("NUL"));
  const auto missing = platform::read_regular_file(at("missing.json"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
}

}  // namespace
