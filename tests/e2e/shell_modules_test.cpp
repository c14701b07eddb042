// The shell's own modules as the till's page reaches them: the granted commands answer, the
// others are refused by the capability table, and a page outside the maker's https origins
// is refused the granted ones too.
//
// One run of the till: pages/calls-modules.html on the till's address, then on the maker's
// host over http.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "call_outcome.h"
#include "harness.h"

namespace e2e {
namespace {

// Admitted, with what each answers from the till's page; the toggles answer null.
const struct {
  const char* name;
  nlohmann::json outcome;
} kGranted[] = {
    {"plugin:app|version", resolved("1.2.5")},
    {"plugin:window|title", resolved("NUVRO Restaurant POS 1.2.5")},
    {"plugin:window|is_fullscreen", resolved(true)},
    {"plugin:window|internal_toggle_maximize", resolved(nullptr)},
    {"plugin:webview|internal_toggle_devtools", resolved(nullptr)},
    {"plugin:event|emit", resolved(nullptr)},
    // Admitted by the table; a till has no tray.
    {"plugin:tray|new", rejected("the tray module is not offered by this shell on this platform")},
};

const char* const kUngranted[] = {
    "plugin:window|set_title", "plugin:window|close",
    "plugin:app|exit",         "plugin:webview|create_webview_window",
    "plugin:updater|check",    "plugin:updater|download",
    "plugin:updater|install",  "plugin:updater|download_and_install",
};

class ShellModules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Harness& h = Harness::get();
    auto run = h.start("calls-modules", {.program = h.programs().nuvro_pos, .args = {}, .env = {}});
    if (!run) {
      start_error_ = run.error();
      return;
    }
    run_.emplace(std::move(*run));
    pos_ = run_->wait_for(h.server(), "modules", kReportTimeout, pos_origin());
    http_ = run_->wait_for(h.server(), "modules", kReportTimeout,
                           std::string("http://") + NUVRO_E2E_MAKER_HOST);
    run_->stop();
    diagnostics_ = h.diagnostics(*run_);
  }

  static void TearDownTestSuite() { run_.reset(); }

  void SetUp() override { ASSERT_TRUE(run_) << start_error_; }

  static const nlohmann::json& outcome(const std::optional<Report>& report, const char* name) {
    return member(report->data, std::string("/") + name);
  }

  static inline std::string start_error_, diagnostics_;
  static inline std::optional<ProgramRun> run_;
  static inline std::optional<Report> pos_, http_;
};

TEST_F(ShellModules, GrantedCommandsAreCarriedOutForTheTillsPage) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  for (const auto& c : kGranted) EXPECT_EQ(outcome(pos_, c.name), c.outcome) << c.name;
}

TEST_F(ShellModules, AnEventEmittedByThePageReachesItsListener) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  EXPECT_EQ(outcome(pos_, "heard"), nlohmann::json::array({"hola"}));
  ASSERT_TRUE(http_) << "the http page never reported" << diagnostics_;
  EXPECT_EQ(outcome(http_, "heard"), nlohmann::json::array());
}

TEST_F(ShellModules, CommandsTheTableDoesNotGrantAreRefused) {
  ASSERT_TRUE(pos_) << "the till's page never reported" << diagnostics_;
  for (const char* name : kUngranted) {
    EXPECT_EQ(outcome(pos_, name), rejected(acl_refusal(name))) << name;
  }
}

TEST_F(ShellModules, GrantedCommandsAreRefusedForAPlainHttpPage) {
  ASSERT_TRUE(http_) << "the http page never reported" << diagnostics_;
  for (const auto& c : kGranted) {
    EXPECT_EQ(outcome(http_, c.name), rejected(acl_refusal(c.name))) << c.name;
  }
  for (const char* name : kUngranted) {
    EXPECT_EQ(outcome(http_, name), rejected(acl_refusal(name))) << name;
  }
}

}  // namespace
}  // namespace e2e
