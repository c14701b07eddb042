/*
 * Checks how start-up prepares the web-view's environment. with_browser_flags appends the media
 * and autoplay flags that a browser-argument text lacks, and shell::holds_browser_flag decides
 * whether a flag is present; the presence suite checks that the two agree. The fixture's prepare()
 * sets the user-data-folder variable below the base folder and creates that folder, leaves a
 * variable that is already set alone, and always writes the arguments variable.
 */
#include "startup/webview_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/env.h"
#include "shell/webview_environment.h"
#include "support/case_print.h"
#include "support/test_env.h"
#include "support/webview_env_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedCwd;
using test_support::ScopedEnv;
using test_support::TempDir;

constexpr const char* kDataFolder = "WEBVIEW2_USER_DATA_FOLDER";
constexpr const char* kArguments = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
// The two flags start-up adds; every expected text puts them in this order, media first.
const std::string kMedia = "--use-fake-ui-for-media-stream";
const std::string kAutoplay = "--autoplay-policy=no-user-gesture-required";

struct FlagsCase {
  const char* name;
  std::string current;
  std::string expected;
};

// Prints the two texts as quoted, escaped literals, so a failing case shows them readably instead
// of as the struct's raw bytes.
void PrintTo(const FlagsCase& c, std::ostream* os) {
  test_support::print_fields(os, "current", test_support::literal(c.current), "expected",
                             test_support::literal(c.expected));
}

class BrowserFlags : public testing::TestWithParam<FlagsCase> {};

TEST_P(BrowserFlags, AppendsWhatIsMissing) {
  EXPECT_EQ(startup::with_browser_flags(GetParam().current), GetParam().expected);
}

// Only absent flags are added, media before autoplay, each after one blank: "  --a  " becomes "
// --a   " plus the flags, keeping the blanks and adding one, while "" gets no leading blank. A
// flag counts only in its exact letter case, and a text containing it, such as kMedia + "=1",
// counts as present.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserFlags,
    testing::Values(
        FlagsCase{"Empty", "", kMedia + " " + kAutoplay},
        FlagsCase{"OtherArgument", "--disable-gpu", "--disable-gpu " + kMedia + " " + kAutoplay},
        FlagsCase{"OnlySecondFlag", kAutoplay, kAutoplay + " " + kMedia},
        FlagsCase{"BothFlagsUnchanged", kMedia + " " + kAutoplay, kMedia + " " + kAutoplay},
        FlagsCase{"BothFlagsOtherOrderUnchanged", kAutoplay + " " + kMedia,
                  kAutoplay + " " + kMedia},
        FlagsCase{"FlagWithSuffixCountsAsPresent", kMedia + "=1", kMedia + "=1 " + kAutoplay},
        FlagsCase{"OtherAutoplayPolicyStays", "--autoplay-policy=user-gesture-required",
                  "--autoplay-policy=user-gesture-required " + kMedia + " " + kAutoplay},
        FlagsCase{"OtherLetterCaseIsAbsent", "--USE-FAKE-UI-FOR-MEDIA-STREAM",
                  "--USE-FAKE-UI-FOR-MEDIA-STREAM " + kMedia + " " + kAutoplay},
        FlagsCase{"BlanksAtBothEndsStay", "  --a  ", "  --a   " + kMedia + " " + kAutoplay},
        FlagsCase{"OnlyABlank", " ", "  " + kMedia + " " + kAutoplay}),
    [](const auto& info) { return std::string(info.param.name); });

// The one test of "present" that start-up and the web-view host share: what start-up leaves
// alone, the host acts on.
struct PresenceCase {
  const char* name;
  std::string arguments;
  bool media, autoplay;
};

void PrintTo(const PresenceCase& c, std::ostream* os) {
  test_support::print_fields(os, "arguments", test_support::literal(c.arguments), "media",
                             c.media ? "present" : "absent", "autoplay",
                             c.autoplay ? "present" : "absent");
}

class BrowserFlagPresence : public testing::TestWithParam<PresenceCase> {};

// Presence is a plain substring test: the flag inside another argument or followed by more text
// counts, while another letter case or a shortened flag does not.
TEST_P(BrowserFlagPresence, IsAPlainSubstring) {
  const auto& c = GetParam();
  EXPECT_EQ(shell::holds_browser_flag(c.arguments, shell::kFakeMediaUiFlag), c.media);
  EXPECT_EQ(shell::holds_browser_flag(c.arguments, shell::kAutoplayFlag), c.autoplay);
}

TEST_P(BrowserFlagPresence, StartUpLeavesItAloneExactlyWhenTheHostSeesIt) {
  const auto& c = GetParam();
  const std::string prepared = startup::with_browser_flags(c.arguments);
  // with_browser_flags only appends, so an unchanged length means nothing was added, which must
  // happen exactly when both flags are present.
  EXPECT_EQ(prepared.size() == c.arguments.size(), c.media && c.autoplay) << prepared;
  // Afterwards every flag in shell::kBrowserFlags must be found by the same presence test.
  for (const std::string_view flag : shell::kBrowserFlags) {
    EXPECT_TRUE(shell::holds_browser_flag(prepared, flag)) << flag << " in " << prepared;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserFlagPresence,
    testing::Values(PresenceCase{"Empty", "", false, false},
                    PresenceCase{"BothAsWords", kMedia + " " + kAutoplay, true, true},
                    PresenceCase{"MediaFlagWithAValue", kMedia + "=1", true, false},
                    PresenceCase{"MediaFlagInsideAnotherArgument", "--x" + kMedia + "-y", true,
                                 false},
                    PresenceCase{"NoBlankBetween", kMedia + kAutoplay, true, true},
                    PresenceCase{"AutoplayWithLongerValue", kAutoplay + "-later", false, true},
                    PresenceCase{"OtherAutoplayPolicy", "--autoplay-policy=user-gesture-required",
                                 false, false},
                    PresenceCase{"OtherLetterCase", "--USE-FAKE-UI-FOR-MEDIA-STREAM", false, false},
                    PresenceCase{"CutShort", "--use-fake-ui-for-media-strea", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

using test_support::WebviewEnvironment;

// prepare() sets the data-folder variable to NUVRO/POS-WebView2 below LOCALAPPDATA and creates
// that folder.
TEST_F(WebviewEnvironment, DataFolderMadeBelowTheBaseFolder) {
  prepare();
  const std::string expected = tmp_ / "NUVRO/POS-WebView2";
  EXPECT_EQ(platform::get_env(kDataFolder), expected);
  EXPECT_TRUE(fs::is_directory(expected));
}

// A base ending in "/" must still give tmp_/NUVRO/POS-WebView2 with a single separator.
TEST_F(WebviewEnvironment, BaseEndingWithSeparatorGivesNoDoubledOne) {
  env_.set("LOCALAPPDATA", tmp_.path() + "/");
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), tmp_ / "NUVRO/POS-WebView2");
}

// A set variable is kept even when it is empty, and then no folder is created below the base.
TEST_F(WebviewEnvironment, EmptyDataFolderVariableIsLeftAsItIs) {
  env_.set(kDataFolder, "");
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), "");
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(WebviewEnvironment, DataFolderVariableNamingAnotherFolderIsLeftAsItIs) {
  env_.set(kDataFolder, "/srv/elsewhere");
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), "/srv/elsewhere");
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

// With no LOCALAPPDATA, XDG_DATA_HOME or HOME the variable stays unset and nothing is created in
// the current folder, yet the arguments variable is still written.
TEST_F(WebviewEnvironment, NoBaseFolderLeavesTheVariableUnset) {
  env_.unset("LOCALAPPDATA");
  env_.unset("XDG_DATA_HOME");
  env_.unset("HOME");
  ScopedCwd cwd(tmp_.path());
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), std::nullopt);
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  EXPECT_EQ(platform::get_env(kArguments), kMedia + " " + kAutoplay);
}

// An empty LOCALAPPDATA is taken as the base, not passed over for XDG_DATA_HOME or HOME, so the
// folder name comes out relative and is made in the current folder.
TEST_F(WebviewEnvironment, EmptyBaseGivesARelativeFolderBelowTheCurrentOne) {
  env_.set("LOCALAPPDATA", "");
  ScopedCwd cwd(tmp_.path());
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), "NUVRO/POS-WebView2");
  EXPECT_TRUE(fs::is_directory(tmp_ / "NUVRO/POS-WebView2"));
}

// A file where the folder should be causes no failure: the variable still names that path and the
// file's content is left as it was.
TEST_F(WebviewEnvironment, FileInTheWayStillNamesThePath) {
  ASSERT_TRUE(fs::create_directories(tmp_ / "NUVRO"));
  test_support::write_file(tmp_ / "NUVRO/POS-WebView2", "in the way");
  prepare();
  EXPECT_EQ(platform::get_env(kDataFolder), tmp_ / "NUVRO/POS-WebView2");
  EXPECT_EQ(test_support::read_file(tmp_ / "NUVRO/POS-WebView2"), "in the way");
}

struct ArgumentsCase {
  const char* name;
  // nullopt means the variable is unset before prepare(); a value means it is set to that text.
  std::optional<std::string> before;
  std::string after;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  test_support::print_fields(os, "before", test_support::literal(c.before), "after",
                             test_support::literal(c.after));
}

class BrowserArguments : public WebviewEnvironment,
                         public testing::WithParamInterface<ArgumentsCase> {};

TEST_P(BrowserArguments, AreAlwaysWritten) {
  const auto& c = GetParam();
  c.before ? env_.set(kArguments, *c.before) : env_.unset(kArguments);
  prepare();
  EXPECT_EQ(platform::get_env(kArguments), c.after);
}

// The arguments variable is written in every case; a value that is not valid UTF-8 is dropped
// whole, its flag included, and replaced by the two flags alone, while valid non-ASCII text is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserArguments,
    testing::Values(
        ArgumentsCase{"Unset", std::nullopt, kMedia + " " + kAutoplay},
        ArgumentsCase{"Empty", "", kMedia + " " + kAutoplay},
        ArgumentsCase{"BothPresent", kMedia + " " + kAutoplay, kMedia + " " + kAutoplay},
        ArgumentsCase{"OtherArgument", "--lang=es", "--lang=es " + kMedia + " " + kAutoplay},
        ArgumentsCase{"NotValidUtf8CountsAsEmpty", "--lang=\xFF" + kMedia,
                      kMedia + " " + kAutoplay},
        ArgumentsCase{"ValidNonAsciiIsKept", "--lang=espa\xC3\xB1ol",
                      "--lang=espa\xC3\xB1ol " + kMedia + " " + kAutoplay}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
