/*
 * Tests of the update check, run against an app without a window. A failed check, whether for lack
 * of endpoints or because the connection is refused, must keep an offer found earlier and set the
 * error. It must also log exactly one line under LOCALAPPDATA and leave the store equal to the
 * status it returned. The update_check command must answer seven keys in a fixed order. The update
 * loop, when run on a runtime thread, must end alone with a report. Each test gets its own
 * LOCALAPPDATA folder and a fresh process update state.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/fresh_update_state.h"
#include "support/headless_app.h"
#include "support/log_lines.h"
#include "support/test_env.h"
#include "update/update_thread.h"

namespace {

using testing_support::HeadlessApp;

// An https address on loopback where nothing listens: the port was free a moment ago.
std::string refused_endpoint() {
  // The listener is destroyed before this returns, so nothing listens on the port and a connection
  // to it is refused rather than answered.
  return "https://127.0.0.1:" + std::to_string(test_support::refused_loopback_port()) +
         "/docs/pos/latest.json";
}

// Builds a configuration hook for HeadlessApp that sets the updater's endpoint list. The list is
// captured by value, so the hook does not depend on the caller's vector.
std::function<void(shell::AppContext&)> with_endpoints(std::vector<std::string> endpoints) {
  return [endpoints](shell::AppContext& context) {
    context.config.plugins["updater"]["endpoints"] = endpoints;
  };
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // local_app_data is declared before env, so its folder exists here. For the same reason env is
  // destroyed first: the variable is restored before the folder is removed.
  UpdateCheckTest() { env.set("LOCALAPPDATA", local_app_data.path()); }
  test_support::TempDir local_app_data;
  test_support::ScopedEnv env;
  test_support::FreshUpdateState update_state;
};

TEST_F(UpdateCheckTest, FailedCheckIsLoggedAndRecordedAndKeepsTheEarlierOffer) {
  const std::string refused = refused_endpoint();
  const struct {
    std::vector<std::string> endpoints;
    std::string text;
  } cases[] = {
      {{}, "Updater does not have any endpoints set."},
      {{refused}, "error sending request for url (" + refused + ")"},
  };
  // Each case starts with no NUVRO folder, so the log holds only that case's line. The offer and
  // the downloading flag are recorded before the check, so the case can show that a failure
  // changes neither.
  for (const auto& c : cases) {
    std::filesystem::remove_all(local_app_data / "NUVRO");
    HeadlessApp app("https://nuvro.example/restaurant-pos", with_endpoints(c.endpoints));
    update::UpdateStateStore store;
    update::record_update_available("1.3.0", "Mejoras", store);
    update::mark_update_downloading(store);

    // block_on runs the check on the app's runtime until it completes.
    const update::UpdateStatus status =
        app.app().handle().runtime().block_on(update::check_for_update(app.app().handle(), store));
    EXPECT_TRUE(status.available) << c.text;
    EXPECT_EQ(status.version, "1.3.0");
    EXPECT_EQ(status.notes, "Mejoras");
    EXPECT_FALSE(status.checking);
    EXPECT_TRUE(status.downloading);
    EXPECT_EQ(status.error, c.text);
    // The status the check returned and the store's own must serialize byte for byte alike.
    EXPECT_EQ(update::write_update_status_json(status),
              update::write_update_status_json(update::update_status(store)));
    EXPECT_EQ(test_support::log_texts(local_app_data),
              std::vector<std::string>{"comprobacion fallida: " + c.text});
  }
}

TEST_F(UpdateCheckTest, UnwritableLogDoesNotStopTheRecord) {
  // Without LOCALAPPDATA the log has nowhere to be written; the check must still return its error
  // and clear checking.
  env.unset("LOCALAPPDATA");
  HeadlessApp app("https://nuvro.example/restaurant-pos", with_endpoints({}));
  update::UpdateStateStore store;
  const auto status =
      app.app().handle().runtime().block_on(update::check_for_update(app.app().handle(), store));
  EXPECT_EQ(status.error, "Updater does not have any endpoints set.");
  EXPECT_FALSE(status.checking);
}

TEST_F(UpdateCheckTest, CommandAnswersTheSevenKeyStatusOfItsOwnCheck) {
  const std::string refused = refused_endpoint();
  HeadlessApp app("https://nuvro.example/restaurant-pos", with_endpoints({refused}));
  const auto reply = app.call_and_wait("update_check", std::chrono::seconds(20));
  ASSERT_TRUE(reply.answered);
  EXPECT_TRUE(reply.ok) << reply.value.dump();  // a failed check still resolves
  std::vector<std::string> keys;
  for (const auto& item : reply.value.items()) keys.push_back(item.key());
  // Keys are collected in the order items() yields them, so this comparison checks their order as
  // well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"currentVersion", "available", "version", "notes",
                                            "checking", "downloading", "error"}));
  EXPECT_EQ(reply.value["currentVersion"], "1.2.5");
  EXPECT_EQ(reply.value["error"], "error sending request for url (" + refused + ")");
  EXPECT_EQ(reply.value["checking"], false);
  EXPECT_EQ(
      test_support::log_texts(local_app_data),
      std::vector<std::string>{"comprobacion fallida: " + reply.value["error"].get<std::string>()});

  // update_status reads what the check left, at once, from the main thread.
  const auto status = app.call("update_status");
  ASSERT_TRUE(status.answered);
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.value["error"], reply.value["error"]);
}

TEST_F(UpdateCheckTest, FaultEndsTheUpdateLoopAloneWithAReport) {
  HeadlessApp app("https://nuvro.example/restaurant-pos", with_endpoints({}));
  const shell::AppHandle handle = app.app().handle();
  // A snapshot of the process-wide store, compared after the loop's fault to show that nothing
  // changed.
  const std::string before = update::write_update_status_json(update::update_status());
  auto ended = std::make_shared<std::promise<void>>();
  // On a thread of the runtime the loop's blocking wait is refused: a fault.
  ::testing::internal::CaptureStderr();
  handle.runtime().spawn(
      [](shell::AppHandle app, std::shared_ptr<std::promise<void>> done) -> shell::Task<void> {
        update::run_update_loop(app);
        done->set_value();
        co_return;
      }(handle, ended));
  // This waits at most ten seconds, so a loop that blocks makes the test fail instead of hang.
  const bool returned =
      ended->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(returned);
  EXPECT_NE(report.find("update thread ended by a fault: "), std::string::npos) << report;
  // The refused check never started: nothing was marked or logged.
  EXPECT_EQ(update::write_update_status_json(update::update_status()), before);
  EXPECT_TRUE(test_support::log_texts(local_app_data).empty());
  // The runtime goes on serving commands.
  const auto reply = app.call_and_wait("update_check", std::chrono::seconds(20));
  EXPECT_TRUE(reply.ok);
}

}  // namespace
