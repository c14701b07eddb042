// Page calls from end to end: what the till's page gets back and what reaches the log file,
// through the bridge and directly through the shell's invoke function; which origins the
// shell admits; and what a frame without the key or a page that tries to take the invoke
// function away can do.
//
// One run of the till walks every page: the till's own, then one page on each test origin,
// then a page that tries to remove the invoke function, then a refused page that sends the
// window to the maker's host and keeps calling as it goes. Each reports what it saw.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "call_outcome.h"
#include "harness.h"
#include "log_file.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The bridge's start-up message waits this long after its document was created.
constexpr double kBridgeStartDelayMs = 400;
// The page's clock and the test's are the same system clock, read a few milliseconds apart.
constexpr double kClockSlackMs = 15;
// How late the start-up line may come on a loaded machine with software rendering.
constexpr double kBridgeStartLatenessMs = 1500;

const std::string kBridgeInit = "js [info]: bridge_init v=1.2.5 url=";
const std::string kAppVersionText = R"({"platform":"windows","version":"1.2.5"})";

struct TestOrigin {
  std::string origin;  // as the server sees the page's reports
  std::string href;    // the page, as pages/calls.js walks them
  bool admitted;
};

// In the order the pages visit them.
const std::vector<TestOrigin> kOrigins = {
    {"https://a.nuvro.example", "https://a.nuvro.example/e2e/calls-origin.html", true},
    {"https://a.b.nuvro.example", "https://a.b.nuvro.example/e2e/calls-origin.html", true},
    {"http://nuvro.example", "http://nuvro.example/e2e/calls-origin.html", false},
    {"https://evilnuvro.example", "https://evilnuvro.example/e2e/calls-origin.html", false},
    {"https://other.test", "https://other.test/e2e/calls-origin.html", false},
    {"https://nuvro.example:8443", "https://nuvro.example:8443/e2e/calls-origin.html", false},
};

// The lines the page logged between its markers "e2e:<name>:begin" and "e2e:<name>:end";
// nullopt when the markers are not both there, in that order.
std::optional<std::vector<std::string>> between_markers(const std::vector<std::string>& lines,
                                                        const std::string& name) {
  const std::string begin = "js [info]: e2e:" + name + ":begin";
  const std::string end = "js [info]: e2e:" + name + ":end";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (text_of(lines[i]) != begin) continue;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (text_of(lines[j]) == end) {
        return std::vector<std::string>(lines.begin() + static_cast<long>(i) + 1,
                                        lines.begin() + static_cast<long>(j));
      }
    }
  }
  return std::nullopt;
}

class PageCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Harness& h = Harness::get();
    started_s_ = static_cast<long long>(std::time(nullptr));
    auto run = h.start("calls", {.program = h.programs().nuvro_pos, .args = {}, .env = {}});
    if (!run) {
      start_error_ = run.error();
      return;
    }
    run_.emplace(std::move(*run));
    log_path_ = run_->user().local_app_data / "NUVRO" / "pos-desktop.log";
    bridge_init_seen_ms_ = watch_for_line(kBridgeInit + pos_url());

    TestServer& server = h.server();
    pos_ = run_->wait_for(server, "pos", kReportTimeout, pos_origin());
    forged_ = run_->wait_for(server, "forged", kReportTimeout, "https://other.test");
    for (const auto& o : kOrigins) {
      origins_.push_back(run_->wait_for(server, "origin", kReportTimeout, o.origin));
    }
    locked_ = run_->wait_for(server, "locked", kReportTimeout, pos_origin());
    landed_ = run_->wait_for(server, "landed", kReportTimeout, pos_origin());
    // Sent as the leaving page went away, so before the page after it reported.
    leaving_ = run_->wait_for(server, "leaving", std::chrono::milliseconds(1000),
                              "https://evilnuvro.example");
    run_->stop();
    finished_s_ = static_cast<long long>(std::time(nullptr));
    log_ = read_lines(log_path_);
    diagnostics_ = h.diagnostics(*run_) + dump(log_);
  }

  static void TearDownTestSuite() { run_.reset(); }

  void SetUp() override { ASSERT_TRUE(run_) << start_error_; }

  // When (CLOCK_REALTIME, ms) a line with `text` was first in the log; nullopt when it never
  // came. Reads the file every few milliseconds, so the moment is late by at most that much.
  static std::optional<double> watch_for_line(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kReportTimeout;
    while (std::chrono::steady_clock::now() < deadline && run_->process().running()) {
      const auto texts = texts_of(read_lines(log_path_));
      if (count_of(texts, text) > 0) return realtime_ms();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }

  // `line` is "[<seconds>] <text>", stamped during this run.
  static void expect_stamped(const std::string& line, const std::string& text) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, stamped_line())) << line;
    EXPECT_EQ(m[2].str(), text);
    const long long stamp = std::stoll(m[1].str());
    EXPECT_GE(stamp, started_s_) << line;
    EXPECT_LE(stamp, finished_s_) << line;
  }

  static inline std::string start_error_, diagnostics_;
  static inline std::optional<ProgramRun> run_;
  static inline std::filesystem::path log_path_;
  static inline long long started_s_ = 0, finished_s_ = 0;
  static inline std::optional<double> bridge_init_seen_ms_;
  static inline std::optional<Report> pos_, forged_, locked_, landed_, leaving_;
  static inline std::vector<std::optional<Report>> origins_;
  static inline std::vector<std::string> log_;
};

TEST_F(PageCalls, AppVersionAnswersPlatformThenVersion) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  EXPECT_EQ(member(pos_->data, "/appVersion"), resolved(kAppVersionText));
}

TEST_F(PageCalls, LogWritesTheLevelTrimmedAndTheMessageOnOneLine) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  // One row per call of pages/calls.html's LOG_CASES; a level with a line feed continues on an
  // unstamped line.
  const struct {
    bool stamped;
    std::string text;
  } expected[] = {
      {true, "js [info]: "},                   // no arguments
      {true, "js [info]: "},                   // two zeros
      {true, "js [warn]: padded"},             // "  warn  "
      {true, "js [ERROR]: capitals"},          // case kept
      {true, "js [Info]: capital I"},          // not lowered
      {true, "js [a"},                         // "a\nb": the line feed stays
      {false, "b]: multi-line level"},         //
      {true, "js [info]: one  two"},           // "\r\n": two spaces
      {true, "js [info]: ideographic space"},  // U+3000 and a tab are white space
      {true, "js [info]:   blanks  "},         // a message is not trimmed
  };
  const auto block = between_markers(log_, "log");
  ASSERT_TRUE(block) << "the page's log markers are missing" << diagnostics_;
  ASSERT_EQ(block->size(), std::size(expected)) << dump(*block);
  for (std::size_t i = 0; i < block->size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i) + ": " + (*block)[i]);
    if (expected[i].stamped) {
      expect_stamped((*block)[i], expected[i].text);
    } else {
      EXPECT_EQ((*block)[i], expected[i].text);
    }
  }
  const auto& outcomes = member(pos_->data, "/log");
  ASSERT_TRUE(outcomes.is_array()) << pos_->data.dump();
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome, resolved(nullptr));
}

TEST_F(PageCalls, FailedCommandReachesConsoleAndLogAndRejectsWithItsOwnValue) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  // connect() without its argument: the shell refuses the call before the body runs.
  const std::string failure =
      "invalid args `id` for command `print_connect`: command print_connect missing required key "
      "id";
  EXPECT_EQ(member(pos_->data, "/rejected/outcome"), rejected(failure));
  EXPECT_EQ(member(pos_->data, "/rejected/console"),
            nlohmann::json::array({nlohmann::json::array({"[NUVRO]", "print_connect", failure})}));
  const auto block = between_markers(log_, "rejected");
  ASSERT_TRUE(block) << "the page's log markers are missing" << diagnostics_;
  ASSERT_EQ(block->size(), 1u) << dump(*block);
  expect_stamped(block->front(), "js [error]: print_connect: " + failure);
}

TEST_F(PageCalls, MistypedLogArgumentsAreRefusedBeforeTheBodyRuns) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  const std::string prefix = "invalid args `level` for command `log_js`: ";
  const struct {
    const char* name;  // as pages/calls.html's BAD_ARGS names the call
    std::string text;
  } cases[] = {
      {"missing", prefix + "command log_js missing required key level"},
      {"null", prefix + "invalid type: null, expected a string"},
      {"integer", prefix + "invalid type: integer `5`, expected a string"},
      {"float", prefix + "invalid type: floating point `1.5`, expected a string"},
      {"boolean", prefix + "invalid type: boolean `true`, expected a string"},
      {"array", prefix + "invalid type: sequence, expected a string"},
      {"object", prefix + "invalid type: map, expected a string"},
      {"bytes", prefix +
                    "command log_js expected a value for key level but the IPC call used a bytes "
                    "payload"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member(pos_->data, std::string("/badArgs/") + c.name), rejected(c.text)) << c.name;
  }
  const auto block = between_markers(log_, "bad-args");
  ASSERT_TRUE(block) << "the page's log markers are missing" << diagnostics_;
  EXPECT_THAT(*block, IsEmpty());
  for (const auto& line : log_) EXPECT_THAT(line, Not(HasSubstr("e2e-bad-arg")));
}

TEST_F(PageCalls, BridgeLogsItsStartAbout400MillisecondsAfterThePageBegins) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  ASSERT_TRUE(bridge_init_seen_ms_) << "no start-up line for the till's page" << diagnostics_;
  EXPECT_EQ(count_of(texts_of(log_), kBridgeInit + pos_url()), 1u) << dump(log_);
  const auto& response = member(pos_->data, "/started/response");
  const auto& script = member(pos_->data, "/started/script");
  ASSERT_TRUE(response.is_number() && script.is_number()) << pos_->data.dump();
  // The bridge set its timer after the response began and before the page's first script.
  EXPECT_GE(*bridge_init_seen_ms_ - response.get<double>(), kBridgeStartDelayMs - kClockSlackMs);
  EXPECT_LE(*bridge_init_seen_ms_ - script.get<double>(),
            kBridgeStartDelayMs + kBridgeStartLatenessMs);
}

TEST_F(PageCalls, NamesOutsideTheTableAreRefusedByAclNotReportedMissing) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  const struct {
    const char* call;  // as pages/calls.html reports it
    const char* name;  // what reaches the shell
  } cases[] = {
      {"App_version", "App_version"},
      {"app_version ", "app_version "},
      {"plugin:window|close", "plugin:window|close"},
      {"plugin:updater|check", "plugin:updater|check"},
      {"__TILL__.updater.check()", "plugin:updater|check"},
      {"e2e_no_such_command", "e2e_no_such_command"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member(pos_->data, std::string("/ungranted/") + c.call),
              rejected(acl_refusal(c.name)))
        << c.call;
  }
}

TEST_F(PageCalls, CrossOriginFrameWithoutTheKeyGetsNoAnswerAndRunsNothing) {
  ASSERT_TRUE(forged_) << "the cross-origin frame never reported" << diagnostics_;
  // The engine gives every frame the handler; without it this case would prove nothing.
  ASSERT_EQ(member(forged_->data, "/handler"), "object") << forged_->data.dump();
  for (const char* post : {"madeUpKey", "noKey", "notText"}) {
    SCOPED_TRACE(post);
    // The shell never answers; WebKit settles a message it leaves unanswered with undefined
    // once the reply is released. Every answer of the shell is a tagged text.
    const auto& outcome = member(forged_->data, std::string("/posted/") + post);
    const nlohmann::json pending = {{"state", "pending"}};
    EXPECT_TRUE(outcome == pending || outcome == resolved(undefined_value())) << outcome.dump();
  }
  for (const auto& line : log_) EXPECT_THAT(line, Not(HasSubstr("e2e-forged")));
  EXPECT_THAT(run_->output_tail(100000), HasSubstr("dropped a page call: wrong IPC key"));
}

TEST_F(PageCalls, SubDomainPagesAreAdmitted) {
  const auto texts = texts_of(log_);
  for (std::size_t i = 0; i < kOrigins.size(); ++i) {
    const TestOrigin& o = kOrigins[i];
    if (!o.admitted) continue;
    SCOPED_TRACE(o.href);
    ASSERT_TRUE(origins_[i]) << "the page never reported" << diagnostics_;
    const nlohmann::json& seen = origins_[i]->data;
    EXPECT_EQ(member(seen, "/available"), true);
    EXPECT_EQ(member(seen, "/appVersion/outcome"), resolved(kAppVersionText));
    EXPECT_EQ(member(seen, "/appVersion/console"), nlohmann::json::array());
    EXPECT_EQ(member(seen, "/direct/app_version"),
              resolved({{"platform", "windows"}, {"version", "1.2.5"}}));
    EXPECT_EQ(member(seen, "/direct/log_js"), resolved(nullptr));
    EXPECT_EQ(member(seen, "/log"), resolved(nullptr));
    EXPECT_EQ(count_of(texts, kBridgeInit + o.href), 1u) << dump(log_);
    EXPECT_EQ(count_of(texts, "js [info]: e2e-direct " + o.href), 1u) << dump(log_);
    EXPECT_EQ(count_of(texts, "js [info]: e2e-bridge " + o.href), 1u) << dump(log_);
  }
}

TEST_F(PageCalls, OtherOriginsAreRefusedAndNothingRunsForThem) {
  for (std::size_t i = 0; i < kOrigins.size(); ++i) {
    const TestOrigin& o = kOrigins[i];
    if (o.admitted) continue;
    SCOPED_TRACE(o.href);
    ASSERT_TRUE(origins_[i]) << "the page never reported" << diagnostics_;
    const nlohmann::json& seen = origins_[i]->data;
    // The shell's page API is there; the table is what refuses.
    EXPECT_EQ(member(seen, "/available"), true);
    const std::string refusal = acl_refusal("app_version");
    EXPECT_EQ(member(seen, "/appVersion/outcome"), rejected(refusal));
    EXPECT_EQ(member(seen, "/appVersion/console"),
              nlohmann::json::array({nlohmann::json::array({"[NUVRO]", "app_version", refusal})}));
    EXPECT_EQ(member(seen, "/direct/app_version"), rejected(refusal));
    EXPECT_EQ(member(seen, "/direct/log_js"), rejected(acl_refusal("log_js")));
    // The bridge's own log call is refused too, and it swallows that.
    EXPECT_EQ(member(seen, "/log"), resolved(undefined_value()));
    // Neither the page's lines nor the bridge's start-up line, which names the page.
    for (const auto& line : log_) EXPECT_THAT(line, Not(HasSubstr(o.href)));
  }
  // The bridge's report of the refused app_version was refused as well.
  for (const auto& line : log_) EXPECT_THAT(line, Not(HasSubstr("js [error]: app_version")));
}

TEST_F(PageCalls, PageCannotTakeTheInvokeFunctionAwayFromTheBridge) {
  ASSERT_TRUE(locked_) << "the page never reported" << diagnostics_;
  const auto& attempts = member(locked_->data, "/attempts");
  ASSERT_TRUE(attempts.is_array() && !attempts.empty()) << locked_->data.dump();
  for (const auto& attempt : attempts) {
    EXPECT_EQ(member(attempt, "/invokeAfter"), "function") << attempt.dump();
  }
  EXPECT_EQ(member(locked_->data, "/available"), true);
  EXPECT_EQ(member(locked_->data, "/appVersion/outcome"), resolved(kAppVersionText));
  EXPECT_EQ(member(locked_->data, "/appVersion/console"), nlohmann::json::array());
}

TEST_F(PageCalls, CallsOfAPageThatIsLeavingAreHeldToThatPage) {
  // The page after it is on the maker's host: once the navigation has started, the window
  // shows that address while the leaving page still runs and its calls are still arriving.
  ASSERT_TRUE(landed_) << "the page after the leaving one never reported" << diagnostics_;
  ASSERT_TRUE(leaving_) << "the leaving page never told what it sent" << diagnostics_;
  const auto& sent = member(leaving_->data, "/sent");
  ASSERT_TRUE(sent.is_number()) << leaving_->data.dump();
  EXPECT_GT(sent.get<int>(), 0) << "nothing was sent while leaving";
  EXPECT_EQ(member(leaving_->data, "/answered"), 0) << leaving_->data.dump();
  std::size_t admitted = 0;
  for (const auto& line : log_) admitted += line.find("e2e-leaving") != std::string::npos;
  EXPECT_EQ(admitted, 0u) << "calls of https://evilnuvro.example ran" << dump(log_);
}

}  // namespace
}  // namespace e2e
