/*
 * Tests the environment wrappers. get_env tells an unset variable from an empty one, and set_env
 * reports refusals as the system's error text. local_app_data picks a base folder from
 * LOCALAPPDATA, XDG_DATA_HOME or HOME, read afresh on each call. ScopedEnv undoes each test's
 * changes.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_print.h"
#include "support/test_env.h"

namespace {

using test_support::ScopedEnv;

constexpr const char* kProbe = "NUVRO_TEST_PROBE";

// nullopt means unset; an empty optional string means set to nothing, and the two must not be
// merged.
TEST(GetEnv, TellsUnsetFromEmpty) {
  ScopedEnv env;
  env.unset(kProbe);
  EXPECT_EQ(platform::get_env(kProbe), std::nullopt);
  env.set(kProbe, "");
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>(""));
  env.set(kProbe, "C:\\Users\\caja 1");
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>("C:\\Users\\caja 1"));
}

TEST(SetEnv, SetsAndOverwrites) {
  ScopedEnv env;
  env.unset(kProbe);
  ASSERT_TRUE(platform::set_env(kProbe, "one"));
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>("one"));
  ASSERT_TRUE(platform::set_env(kProbe, ""));
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>(""));
}

// A name holding '=' is refused by the system, and its invalid-argument text is passed on as the
// error.
TEST(SetEnv, RefusedNameGivesTheSystemText) {
  ScopedEnv env;
  const auto set = platform::set_env("NUVRO=BAD", "x");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Invalid argument (os error 22)");
}

// The explicit length keeps the NUL; the whole value is refused, and the earlier value stays in
// place instead of "ab".
TEST(SetEnv, RefusesAValueWithANulRatherThanSettingPartOfIt) {
  ScopedEnv env;
  env.set(kProbe, "before");
  const auto set = platform::set_env(kProbe, std::string("ab\0cd", 5));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Invalid argument (os error 22)");
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>("before"));
}

// For each variable, nullopt means unset and a string means set to that value, even when empty.
// The expected nullopt means no base folder at all.
struct LocalAppDataCase {
  const char* name;
  std::optional<std::string> localappdata;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> expected;
};

void PrintTo(const LocalAppDataCase& c, std::ostream* os) {
  test_support::print_fields(os, "LOCALAPPDATA", test_support::literal(c.localappdata),
                             "XDG_DATA_HOME", test_support::literal(c.xdg_data_home), "HOME",
                             test_support::literal(c.home), "expected",
                             test_support::literal(c.expected));
}

class LocalAppData : public testing::TestWithParam<LocalAppDataCase> {};

TEST_P(LocalAppData, PicksTheBaseFolder) {
  const auto& c = GetParam();
  ScopedEnv env;
  // Sets or unsets the variable, so every case starts from exactly the three values it names.
  const auto put = [&env](const char* name, const std::optional<std::string>& value) {
    value ? env.set(name, *value) : env.unset(name);
  };
  put("LOCALAPPDATA", c.localappdata);
  put("XDG_DATA_HOME", c.xdg_data_home);
  put("HOME", c.home);
  EXPECT_EQ(platform::local_app_data(), c.expected);
}

// LOCALAPPDATA wins whenever it is set, even empty or with spaces, and is taken verbatim.
// XDG_DATA_HOME counts only when it is non-empty and absolute, so "data" is skipped. Otherwise a
// non-empty HOME gets ".local/share" joined with one slash, so "/home/caja/" gives
// "/home/caja/.local/share". An empty HOME counts as no home.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalAppData,
    testing::Values(
        LocalAppDataCase{"LocalAppDataWins", "/srv/till", "/xdg", "/home/caja", "/srv/till"},
        LocalAppDataCase{"EmptyLocalAppDataIsKept", "", "/xdg", "/home/caja", ""},
        LocalAppDataCase{"LocalAppDataTakenAsItIs", " rel\\ ", std::nullopt, std::nullopt,
                         " rel\\ "},
        LocalAppDataCase{"XdgDataHome", std::nullopt, "/xdg/data", "/home/caja", "/xdg/data"},
        LocalAppDataCase{"EmptyXdgFallsBackToHome", std::nullopt, "", "/home/caja",
                         "/home/caja/.local/share"},
        LocalAppDataCase{"RelativeXdgIsIgnored", std::nullopt, "data", "/home/caja",
                         "/home/caja/.local/share"},
        LocalAppDataCase{"HomeWithSlash", std::nullopt, std::nullopt, "/home/caja/",
                         "/home/caja/.local/share"},
        LocalAppDataCase{"NothingToFormItFrom", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt},
        LocalAppDataCase{"EmptyHomeIsNoHome", std::nullopt, "", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is cached: a second call after the variable changes returns the new value.
TEST(LocalAppDataRead, FollowsEveryChange) {
  ScopedEnv env;
  env.set("LOCALAPPDATA", "/first");
  EXPECT_EQ(platform::local_app_data(), std::optional<std::string>("/first"));
  env.set("LOCALAPPDATA", "/second");
  EXPECT_EQ(platform::local_app_data(), std::optional<std::string>("/second"));
}

}  // namespace
