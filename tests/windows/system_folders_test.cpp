// The folders and names the system reports: known folders, the temporary folder, the
// executable's path, the working folder, and the icon size.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/exe_path.h"
#include "platform/icon_metrics.h"
#include "platform/known_folders.h"
#include "platform/temp_dir.h"
#include "platform/win32/wide_text.h"
#include "platform/working_folder.h"
#include "printing/spooler_transport.h"
#include "support/test_env.h"
#include "support/win32_test.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::to_wide;
using win32_test::ScopedWideVariable;

// Accepts only a drive letter followed by a colon and a backslash. "C:\Users" passes, while
// "C:/Users", "C:" alone and a path starting with two backslashes fail.
bool is_absolute_with_drive(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         path[2] == '\\';
}

bool is_folder(const std::string& path) {
  // The path goes to the system in wide form, so non-ASCII UTF-8 bytes are not read in the ANSI
  // code page.
  const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(KnownFolders, RoamingAndLocalAreTwoExistingFolders) {
  const auto roaming = platform::roaming_app_data_folder();
  const auto local = platform::local_app_data_folder();
  ASSERT_TRUE(roaming);
  ASSERT_TRUE(local);
  EXPECT_NE(*roaming, *local);
  for (const auto& folder : {*roaming, *local}) {
    EXPECT_TRUE(is_absolute_with_drive(folder)) << folder;
    // Unlike the temporary folder, a known folder must not end in a backslash.
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_TRUE(is_folder(folder)) << folder;
  }
}

// The known folders come from the user's profile, not from the variables a process may carry.
TEST(KnownFolders, DoNotFollowTheVariables) {
  // Read before the variables change so the later reads have something to compare against. Both
  // ScopedWideVariable objects restore the variables when the test ends.
  const auto roaming = platform::roaming_app_data_folder();
  const auto local = platform::local_app_data_folder();
  ScopedWideVariable appdata(L"APPDATA", L"Z:\\elsewhere");
  ScopedWideVariable localappdata(L"LOCALAPPDATA", L"Z:\\elsewhere");
  EXPECT_EQ(platform::roaming_app_data_folder(), roaming);
  EXPECT_EQ(platform::local_app_data_folder(), local);
}

TEST(TempFolder, IsAnExistingFolderEndingInABackslash) {
  const std::string folder = platform::temp_folder();
  EXPECT_TRUE(is_absolute_with_drive(folder)) << folder;
  // Checked before back() is called, which would be undefined on an empty string.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(is_folder(folder)) << folder;
}

// GetTempPathW (and GetTempPath2W for a user's process) takes TMP first.
TEST(TempFolder, FollowsTmp) {
  test_support::TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // A space and a non-ASCII character in the name check that the UTF-8 form comes back intact.
  const std::string mine = tmp.path() + "\\Temporal \xC3\xB1";
  ASSERT_TRUE(::CreateDirectoryW(to_wide(mine).c_str(), nullptr));
  ScopedWideVariable variable(L"TMP", to_wide(mine));
  // The expected answer keeps the trailing backslash that GetTempPathW adds.
  EXPECT_EQ(platform::temp_folder(), mine + "\\");
}

// The spooler's file is named with the process id in that folder, with no second backslash.
TEST(TempFolder, HoldsThePrintFile) {
  test_support::TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string mine = tmp.path() + "\\O'Brien";
  ASSERT_TRUE(::CreateDirectoryW(to_wide(mine).c_str(), nullptr));
  ScopedWideVariable variable(L"TMP", to_wide(mine));
  // With process id 1234 the expected path is mine followed by "\nuvro-print-1234.bin", joined
  // with a single backslash.
  EXPECT_EQ(printing::print_file_path(),
            mine + "\\nuvro-print-" + std::to_string(::GetCurrentProcessId()) + ".bin");
}

TEST(ExecutablePath, IsThisProgramsFullPath) {
  const auto found = platform::current_exe_path();
  ASSERT_TRUE(found) << found.error();
  const std::string& path = found.value();
  EXPECT_TRUE(is_absolute_with_drive(path)) << path;
  EXPECT_TRUE(path.ends_with("\\nuvro_windows_unit_tests.exe")) << path;
  EXPECT_TRUE(fs::is_regular_file(fs::path(to_wide(path))));
  // Both ways of asking for the executable must give the same string.
  EXPECT_EQ(platform::executable_path(), std::optional<std::string>(path));
}

TEST(WorkingFolder, FollowsTheCurrentFolderOutsideAscii) {
  test_support::TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string folder = tmp.path() + "\\Caf\xC3\xA9";
  ASSERT_TRUE(::CreateDirectoryW(to_wide(folder).c_str(), nullptr));
  // Declared after tmp, so it is destroyed first. The previous folder is therefore current again
  // before the temporary folder is removed, which Windows refuses to do for a process's current
  // folder.
  win32_test::ScopedCurrentFolder cwd(folder);
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(platform::working_folder(), std::optional<std::string>(folder));
}

TEST(IconMetrics, TheSystemGivesAPositiveSize) {
  // Only the sign is checked, not any particular size.
  EXPECT_GT(platform::system_icon_size(), 0);
}

}  // namespace
