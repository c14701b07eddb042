// The update's hand-over on Windows: the files staged below the profile's LocalAppData, the
// rollback copy of the running program, and the watchdog's PowerShell found through the
// system folder (under Wine, Wine's own stub, which ends at once). The one case writes into the
// profile of the build's own Wine prefix and leaves nothing there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/exe_path.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "support/headless_app.h"
#include "support/test_env.h"
#include "update/watchdog.h"
#include "update/watchdog_script.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;

TEST(WindowsUpdateLaunch, StagesBelowLocalAppDataAndStartsTheWatchdog) {
  const auto local = platform::local_app_data_folder();
  ASSERT_TRUE(local);
  const fs::path app_folder = fs::path(*local) / "com.nuvro.restaurantpos";
  const std::string updates = platform::path_join(app_folder.string(), "updates");
  std::error_code ignored;
  fs::remove_all(updates, ignored);

  testing_support::HeadlessApp app;
  const std::string installer("MZ\0\x01 installer", 13);
  const auto launched = update::launch_update_watchdog(
      app.app().handle(),
      {reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size()},
      update::watchdog_script());
  EXPECT_TRUE(launched) << launched.error();

  EXPECT_EQ(read_file(platform::path_join(updates, "nuvro-pos-update.exe")), installer);
  EXPECT_EQ(read_file(platform::path_join(updates, "update-watchdog.ps1")),
            std::string(update::watchdog_script()));
  const auto exe = platform::current_exe_path();
  ASSERT_TRUE(exe) << exe.error();
  const auto rollback = read_file(platform::path_join(updates, "nuvro-pos-previous.exe"));
  ASSERT_TRUE(rollback);
  EXPECT_TRUE(rollback == read_file(exe.value())) << "the rollback copy is not the program";
  fs::remove_all(app_folder, ignored);
}

}  // namespace
