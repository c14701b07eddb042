/*
 * Checks the two known-folder lookups against a table of environment cases. Each case sets HOME
 * and one shared XDG value, and the test reads it once as XDG_CONFIG_HOME for the roaming folder
 * and once as XDG_DATA_HOME for the local folder. An absolute XDG value wins. An empty or relative
 * XDG value falls back to HOME plus .config or .local/share. With neither a usable XDG value nor a
 * non-empty HOME there is no folder.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_print.h"
#include "support/test_env.h"

namespace {

using test_support::ScopedEnv;

// A nullopt in xdg or home means the variable is unset, so an empty string and an absent variable
// are separate cases.
struct KnownFolderCase {
  const char* name;
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::optional<std::string> config_expected;  // with xdg as XDG_CONFIG_HOME
  std::optional<std::string> data_expected;    // with xdg as XDG_DATA_HOME
};

// Lets gtest show a failing case by its fields rather than as raw bytes; the name is left out
// because it already names the instantiated test.
void PrintTo(const KnownFolderCase& c, std::ostream* os) {
  test_support::print_fields(
      os, "xdg", test_support::literal(c.xdg), "home", test_support::literal(c.home), "config",
      test_support::literal(c.config_expected), "data", test_support::literal(c.data_expected));
}

class KnownFolders : public testing::TestWithParam<KnownFolderCase> {};

TEST_P(KnownFolders, FollowTheXdgRules) {
  const auto& c = GetParam();
  ScopedEnv env;
  // Sets the variable when the case gives a value and unsets it otherwise, so an empty string is
  // set as empty, not removed.
  const auto put = [&env](const char* name, const std::optional<std::string>& value) {
    value ? env.set(name, *value) : env.unset(name);
  };
  put("HOME", c.home);
  // LOCALAPPDATA is the till's own base folder, not a known folder: it must not leak in.
  env.set("LOCALAPPDATA", "/not/this");

  put("XDG_CONFIG_HOME", c.xdg);
  // Clears the other XDG variable so only the one under test can reach the result.
  env.unset("XDG_DATA_HOME");
  EXPECT_EQ(platform::roaming_app_data_folder(), c.config_expected);

  // The same value is reused for the data folder, and the config variable set just above is
  // cleared so the first half cannot leak into the second.
  put("XDG_DATA_HOME", c.xdg);
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::local_app_data_folder(), c.data_expected);
}

// The case names become the parameter names, e.g. Cases/KnownFolders.FollowTheXdgRules/XdgEmpty.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnownFolders,
    testing::Values(KnownFolderCase{"XdgSet", "/xdg", "/home/caja", "/xdg", "/xdg"},
                    KnownFolderCase{"XdgUnset", std::nullopt, "/home/caja", "/home/caja/.config",
                                    "/home/caja/.local/share"},
                    KnownFolderCase{"XdgEmpty", "", "/home/caja", "/home/caja/.config",
                                    "/home/caja/.local/share"},
                    KnownFolderCase{"XdgRelative", "rel/dir", "/home/caja", "/home/caja/.config",
                                    "/home/caja/.local/share"},
                    KnownFolderCase{"XdgWithoutHome", "/xdg", std::nullopt, "/xdg", "/xdg"},
                    KnownFolderCase{"NoHome", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt},
                    KnownFolderCase{"EmptyHome", std::nullopt, "", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
