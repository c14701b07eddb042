// What the shell gives on Windows where the POSIX tests hold POSIX's answers: the update
// target the build names, the executable's folder, and the application folders of the path
// module.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/exe_path.h"
#include "platform/known_folders.h"
#include "shell/semver.h"
#include "shell/updater/updater.h"
#include "support/headless_app.h"

namespace {

using nlohmann::json;

// The Windows build is distributed as an NSIS installer, so an "nsis" entry of a manifest is
// preferred to the plain one.
TEST(WindowsUpdateTarget, TheBuildIsAWindowsNsisOne) {
  const auto built = shell::updater::build_update_target();
  EXPECT_EQ(built.os, "windows");
  EXPECT_EQ(built.arch, "x86_64");
  EXPECT_EQ(built.installer, "nsis");
  EXPECT_EQ(shell::updater::platform_keys(built),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
}

TEST(WindowsUpdater, ExtractPathIsTheExecutablesFolder) {
  auto made = shell::updater::Updater::create({{"https://nuvro.example/x"}, ""},
                                              shell::parse_semver("1.2.5").value());
  ASSERT_TRUE(made) << made.error();
  const auto exe = platform::current_exe_path();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(made->extract_path(), std::filesystem::path(exe.value()).parent_path().string());
  EXPECT_EQ(made->extract_path().find('/'), std::string::npos) << made->extract_path();
}

TEST(WindowsPathModule, AppFoldersAreBelowTheKnownFolders) {
  const auto roaming = platform::roaming_app_data_folder();
  const auto local = platform::local_app_data_folder();
  ASSERT_TRUE(roaming && local);
  const std::string id = "com.nuvro.restaurantpos";
  testing_support::HeadlessApp app;
  const struct {
    json args;
    std::string answer;
  } cases[] = {
      {{{"directory", "config"}}, *roaming},
      {{{"directory", "localData"}}, *local},
      {{{"directory", "appConfig"}}, *roaming + "\\" + id},
      {{{"directory", "appLocalData"}}, *local + "\\" + id},
  };
  for (const auto& c : cases) {
    auto reply = app.call("plugin:path|resolve_directory", c.args);
    ASSERT_TRUE(reply.answered);
    EXPECT_TRUE(reply.ok) << c.args.dump();
    EXPECT_EQ(json(reply.value), c.answer) << c.args.dump();
  }
}

}  // namespace
