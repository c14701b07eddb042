// Page calls of the application's own commands, from the page's message to its answer.

#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/fresh_update_state.h"
#include "support/headless_app.h"
#include "support/test_env.h"

namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using testing_support::HeadlessApp;

// Members are built in declaration order and destroyed in reverse, so app goes first, then
// update_state, then env restores LOCALAPPDATA, and base removes the folder last.
class DispatcherTest : public ::testing::Test {
 protected:
  // Sends the log file into this test's temporary folder, where log_path looks for it.
  void SetUp() override { env.set("LOCALAPPDATA", base.path()); }
  TempDir base;
  ScopedEnv env;
  test_support::FreshUpdateState update_state;
  HeadlessApp app;

  std::string log_path() { return base / "NUVRO/pos-desktop.log"; }
  // A missing file reads as an empty string, so the regex checks fail with readable output instead
  // of throwing.
  std::string log_text() { return read_file(log_path()).value_or(""); }
};

TEST_F(DispatcherTest, AppVersionAnswersPlatformThenVersion) {
  // Two calls show that the answer does not change between calls and keeps platform ahead of
  // version.
  for (int i = 0; i < 2; ++i) {
    auto reply = app.call("app_version");
    ASSERT_TRUE(reply.answered);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value.dump(), R"({"platform":"windows","version":"1.2.5"})");
  }
}

// These commands take no page arguments, so an array, a plain string and a bytes payload must each
// still get an ok answer.
TEST_F(DispatcherTest, CommandsWithoutPageArgumentsAcceptAnyArguments) {
  for (const char* command : {"app_version", "update_status", "open_devtools"}) {
    SCOPED_TRACE(command);
    for (const auto& body : {app.body(command, nlohmann::json::array({1, 2})),
                             app.body(command, "text"), app.bytes_body(command, "AAEC")}) {
      auto reply = app.post(body);
      EXPECT_TRUE(reply.answered && reply.ok) << reply.value.dump();
    }
  }
}

TEST_F(DispatcherTest, UpdateStatusAnswersTheInitialStatusInRecordOrder) {
  auto reply = app.call("update_status");
  ASSERT_TRUE(reply.ok);
  // dump compares the exact key order, along with the null fields of the initial status.
  EXPECT_EQ(reply.value.dump(),
            R"({"currentVersion":"1.2.5","available":false,"version":null,"notes":null,)"
            R"("checking":false,"downloading":false,"error":null})");
}

TEST_F(DispatcherTest, LogJsWritesTheLineAndAnswersNull) {
  // The level arrives padded and the message carries CR LF. The expected line shows the trimmed
  // level, with CR and LF each turned into a space: "a\r\nb" becomes "a  b".
  auto reply = app.call("log_js", {{"level", "  warn  "}, {"message", "a\r\nb"}});
  ASSERT_TRUE(reply.answered);
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  // regex_match must cover the whole file, which also proves that exactly one line was written;
  // \d+ stands for the time stamp.
  EXPECT_TRUE(std::regex_match(log_text(), std::regex(R"(\[\d+\] js \[warn\]: a  b\n)")))
      << log_text();
}

TEST_F(DispatcherTest, LogJsEmptyLevelIsInfoAndExtraKeysAreIgnored) {
  // An empty level is logged as info, and the unknown app and window keys leave the line
  // unchanged.
  auto reply = app.call("log_js", {{"level", ""}, {"message", ""}, {"app", 1}, {"window", 2}});
  ASSERT_TRUE(reply.ok);
  EXPECT_TRUE(std::regex_match(log_text(), std::regex(R"(\[\d+\] js \[info\]: \n)")));
}

// rejection is a short code that the loop below expands into the full error text.
struct ArgumentCase {
  const char* name;
  nlohmann::json args;
  const char* rejection;
};

TEST_F(DispatcherTest, LogJsArgumentErrorsAreRejectedAndWriteNothing) {
  const std::string prefix_level = "invalid args `level` for command `log_js`: ";
  const std::string prefix_message = "invalid args `message` for command `log_js`: ";
  const ArgumentCase cases[] = {
      {"both missing", nlohmann::json::object(), "level missing"},
      {"message missing", {{"level", "info"}}, "message missing"},
      {"array instead of object", nlohmann::json::array({"info", "x"}), "level missing"},
      {"string instead of object", "info", "level missing"},
      {"null level", {{"level", nullptr}, {"message", ""}}, "null"},
      {"integer level", {{"level", 5}, {"message", ""}}, "integer `5`"},
      {"negative integer level", {{"level", -7}, {"message", ""}}, "integer `-7`"},
      {"float level", {{"level", 1.5}, {"message", ""}}, "floating point `1.5`"},
      {"true level", {{"level", true}, {"message", ""}}, "boolean `true`"},
      {"false level", {{"level", false}, {"message", ""}}, "boolean `false`"},
      {"array level", {{"level", nlohmann::json::array()}, {"message", ""}}, "sequence"},
      {"object level", {{"level", nlohmann::json::object()}, {"message", ""}}, "map"},
      {"numeric message", {{"level", "info"}, {"message", 0}}, "message integer `0`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    std::string kind = c.rejection;
    // The array and string cases also map to "level missing", since level is the first key looked
    // up.
    if (kind == "level missing") {
      expected = prefix_level + "command log_js missing required key level";
    } else if (kind == "message missing") {
      expected = prefix_message + "command log_js missing required key message";
    } else if (kind.rfind("message ", 0) == 0) {
      expected = prefix_message + "invalid type: " + kind.substr(8) + ", expected a string";
    } else {
      expected = prefix_level + "invalid type: " + kind + ", expected a string";
    }
    auto reply = app.call("log_js", c.args);
    ASSERT_TRUE(reply.answered);
    // The rejection text comes back as the reply's value, a JSON string that is compared directly
    // with expected.
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, expected);
  }
  // After all of the rejections the log file still does not exist, so none of the rejected calls
  // wrote anything.
  EXPECT_FALSE(std::filesystem::exists(log_path()));
}

TEST_F(DispatcherTest, LogJsWithABytesPayloadIsRejected) {
  // A well-formed bytes payload is still refused, because log_js needs keyed values, and the error
  // names level as the first key it missed.
  auto reply = app.post(app.bytes_body("log_js", "aGk="));
  ASSERT_TRUE(reply.answered);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value,
            "invalid args `level` for command `log_js`: command log_js expected a "
            "value for key level but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, OpenDevtoolsOpensTheCallingWindowsInspectorAndAnswersNull) {
  auto reply = app.call("open_devtools");
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  // devtools_opened counts the inspector openings on the fake backend's main window; exactly one
  // call happened.
  EXPECT_EQ(app.backend().window("main")->devtools_opened, 1);
}

// Each name is a near miss: cut short, padded with a space, cased differently, written with a
// dash, or given a prefix. dispatch_command must refuse all of them, so matching is exact.
TEST(DispatchMatching, OnlyTheExactNamesAreTheApplicationsOwn) {
  shell::Invoke call;
  for (const char* name :
       {"", "log", "log_j", "log_js ", "Log_js", "LOG_JS", "app_versio", "app_version ",
        " app_version", "update_statu", "open-devtools", "plugin:app|version", "update_apply_now_",
        "print_lis", "Print_list", "print_connect ", "print_escpo", "print-escpos", "update_chec",
        "update_check ", "Update_check", "update_apply_no", "Update_apply_now"}) {
    // The same Invoke is reused for every name; only the command changes.
    call.command = name;
    EXPECT_FALSE(bridge::dispatch_command(call)) << '"' << name << '"';
  }
}

}  // namespace
