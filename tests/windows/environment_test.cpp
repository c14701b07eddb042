// The environment as Windows holds it: UTF-16 values, read and written with the wide calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/text.h"
#include "platform/env.h"
#include "platform/win32/wide_text.h"
#include "startup/webview_env.h"
#include "support/test_env.h"
#include "support/webview_env_fixture.h"
#include "support/win32_test.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::from_wide;
using test_support::ScopedCwd;
using test_support::ScopedEnv;
using test_support::TempDir;
using win32_test::ScopedWideVariable;

// kProbe and kWideProbe name the same variable, so get_env(kProbe) reads what ScopedWideVariable
// sets under the wide name.
constexpr const char* kProbe = "NUVRO_TEST_PROBE";
constexpr const wchar_t* kWideProbe = L"NUVRO_TEST_PROBE";
// A high surrogate with no low surrogate after it, so the UTF-16 is not valid Unicode.
const std::wstring kLoneSurrogate{L'a', wchar_t(0xD800), L'b'};
// The flags that prepare() puts in the arguments variable, after any usable value and a space.
const std::string kFlags =
    "--use-fake-ui-for-media-stream --autoplay-policy=no-user-gesture-required";

TEST(WindowsEnvironment, ReadsTheWideValueAsUtf8) {
  ScopedWideVariable probe(kWideProbe, L"Jos\u00e9 \u20ac");
  // The expected string is the UTF-8 form of U+00E9 and U+20AC.
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>("Jos\xC3\xA9 \xE2\x82\xAC"));
}

TEST(WindowsEnvironment, TellsUnsetFromEmpty) {
  {
    ScopedWideVariable probe(kWideProbe, std::nullopt);
    // Unset must give nullopt and set-but-empty an empty string, so callers can tell the two
    // apart.
    EXPECT_EQ(platform::get_env(kProbe), std::nullopt);
  }
  ScopedWideVariable probe(kWideProbe, L"");
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>(""));
}

TEST(WindowsEnvironment, ValueLongerThanTheFirstBufferComesWhole) {
  const std::wstring value(20000, L'v');
  ScopedWideVariable probe(kWideProbe, value);
  // All 20000 units must come back, not a truncated prefix.
  EXPECT_EQ(platform::get_env(kProbe), std::optional<std::string>(std::string(20000, 'v')));
}

TEST(WindowsEnvironment, WritesUtf8AsTheWideValue) {
  ScopedWideVariable probe(kWideProbe, std::nullopt);
  ASSERT_TRUE(platform::set_env(kProbe, "Mu\xC3\xB1oz"));
  EXPECT_EQ(ScopedWideVariable::read(kWideProbe), std::optional<std::wstring>(L"Mu\u00f1oz"));
  // An empty value leaves the variable set to the empty string; it does not remove the variable.
  ASSERT_TRUE(platform::set_env(kProbe, ""));
  EXPECT_EQ(ScopedWideVariable::read(kWideProbe), std::optional<std::wstring>(L""));
}

TEST(WindowsEnvironment, LoneSurrogateIsNoUnicodeTextButPassesOnUnchanged) {
  ScopedWideVariable probe(kWideProbe, kLoneSurrogate);
  const auto value = platform::get_env(kProbe);
  ASSERT_TRUE(value);
  // get_env keeps the lone surrogate in its bytes instead of replacing it, so the result is not
  // valid UTF-8.
  EXPECT_FALSE(common::is_valid_utf8(*value));
  ScopedWideVariable copy(L"NUVRO_TEST_COPY", std::nullopt);
  ASSERT_TRUE(platform::set_env("NUVRO_TEST_COPY", *value));
  // Feeding those bytes back to set_env restores the same UTF-16 units, so the round trip loses
  // nothing.
  EXPECT_EQ(ScopedWideVariable::read(L"NUVRO_TEST_COPY"), kLoneSurrogate);
}

TEST(WindowsEnvironment, RefusalsCarryTheSystemNumber) {
  ScopedWideVariable probe(kWideProbe, L"before");
  const auto nul = platform::set_env(kProbe, std::string("ab\0cd", 5));
  ASSERT_FALSE(nul);
  // A value with an embedded NUL is refused with the system error number in the text, and the
  // earlier value stays in place.
  EXPECT_TRUE(nul.error().ends_with(" (os error 87)")) << nul.error();
  EXPECT_EQ(ScopedWideVariable::read(kWideProbe), std::optional<std::wstring>(L"before"));
}

// Windows sets LOCALAPPDATA for every session; without it the till has no base folder, whatever
// the known folder says.
TEST(WindowsEnvironment, LocalAppDataIsTheVariableAlone) {
  {
    ScopedWideVariable local(L"LOCALAPPDATA", std::nullopt);
    // With the variable unset there is no base folder, even though a known-folder lookup could
    // still answer.
    EXPECT_EQ(platform::local_app_data(), std::nullopt);
  }
  ScopedWideVariable local(L"LOCALAPPDATA", L"D:\\Datos\\");
  // The value is returned exactly as set, trailing backslash included.
  EXPECT_EQ(platform::local_app_data(), std::optional<std::string>("D:\\Datos\\"));
}

using test_support::WebviewEnvironment;

TEST_F(WebviewEnvironment, DataFolderJoinedWithBackslashes) {
  // prepare() sets the data folder variable to a path built from tmp_ with backslash joins and
  // also creates that folder.
  prepare();
  const std::string expected = tmp_.path() + "\\NUVRO\\POS-WebView2";
  EXPECT_EQ(platform::get_env(kDataFolder), expected);
  EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(WebviewEnvironment, BaseEndingWithABackslashGivesNoDoubledOne) {
  // A base that already ends in a backslash must not give a doubled backslash before the fixed
  // folder names.
  env_.set("LOCALAPPDATA", tmp_.path() + "\\");
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), tmp_.path() + "\\NUVRO\\POS-WebView2");
}

TEST_F(WebviewEnvironment, EmptyBaseGivesARelativeBackslashPath) {
  env_.set("LOCALAPPDATA", "");
  // An empty base gives a path relative to the current folder, so ScopedCwd moves into tmp_ so
  // that the folder is created, and checked, there.
  ScopedCwd cwd(tmp_.path());
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), "NUVRO\\POS-WebView2");
  EXPECT_TRUE(fs::is_directory(tmp_ / "NUVRO/POS-WebView2"));
}

TEST_F(WebviewEnvironment, FileInTheWayStillNamesTheBackslashPath) {
  ASSERT_TRUE(fs::create_directories(tmp_ / "NUVRO"));
  // A regular file occupies the data folder's path.
  test_support::write_file(tmp_ / "NUVRO/POS-WebView2", "in the way");
  prepare();
  // The variable still names the path, and the file in the way is neither replaced nor changed.
  EXPECT_EQ(platform::get_env(kDataFolder), tmp_.path() + "\\NUVRO\\POS-WebView2");
  EXPECT_EQ(test_support::read_file(tmp_ / "NUVRO/POS-WebView2"), "in the way");
}

// The base folder is the system's wide string, whatever it holds: the data folder variable
// gets every unit of it back.
TEST_F(WebviewEnvironment, BaseWithALoneSurrogateIsPassedOnUnitForUnit) {
  const std::wstring base = platform::win32::to_wide(tmp_.path()) + L"\\" + kLoneSurrogate;
  ScopedWideVariable local(L"LOCALAPPDATA", base);
  prepare();
  // Read back as UTF-16 so no UTF-8 conversion stands between the lone surrogate and the
  // comparison.
  EXPECT_EQ(ScopedWideVariable::read(L"WEBVIEW2_USER_DATA_FOLDER"),
            base + L"\\NUVRO\\POS-WebView2");
}

// Browser arguments are Unicode text: a value that is none counts as empty.
TEST_F(WebviewEnvironment, ArgumentsThatAreNoUnicodeTextCountAsEmpty) {
  ScopedWideVariable arguments(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                               L"--lang=" + kLoneSurrogate);
  prepare();
  // The value that is not valid Unicode is dropped, so only kFlags remains, with no leading space.
  EXPECT_EQ(platform::get_env(kArguments), kFlags);
}

TEST_F(WebviewEnvironment, ArgumentsOutsideAsciiAreKept) {
  env_.set(kArguments, "--lang=espa\xC3\xB1ol");
  prepare();
  // A valid non-ASCII argument is kept, followed by one space and the flags.
  EXPECT_EQ(ScopedWideVariable::read(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"),
            L"--lang=espa\u00f1ol " + platform::win32::to_wide(kFlags));
}

}  // namespace
