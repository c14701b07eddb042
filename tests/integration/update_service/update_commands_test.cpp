// The page's update commands while checks wait on a service that accepts and never answers:
// every other command, and a check against a good service, still answer at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/headless_app.h"
#include "support/test_env.h"
#include "update_service.h"

namespace {

using namespace std::chrono_literals;
using testing_support::HeadlessApp;

std::function<void(shell::AppContext&)> with_endpoint(std::string endpoint) {
  return [endpoint](shell::AppContext& context) {
    context.config.plugins["updater"]["endpoints"] = {endpoint};
  };
}

TEST(UpdateCommandsTest, SixtyFourChecksWaitingOnASilentServiceBlockNothingElse) {
  test_support::TempDir local_app_data;
  test_support::ScopedEnv env;
  env.set("LOCALAPPDATA", local_app_data.path());
  auto service = update_service::Service::start();
  ASSERT_NE(service, nullptr);
  service->answer(
      "/docs/pos/latest.json",
      update_service::Answer{200, update_service::flat_manifest("1.3.0", "\"Mejoras\"")});
  // Leaked on purpose, like the application below: the waiting checks end only with the
  // process, and must find both there until then.
  auto& silent = *new update_service::SilentPeer(update_service::kLastingSilentPort);
  auto* waiting =
      new HeadlessApp("https://nuvro.example/restaurant-pos",
                      with_endpoint(update_service::url_on_port(update_service::kLastingSilentPort,
                                                                "/docs/pos/latest.json")));
  auto answered = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 64; ++i) {
    waiting->backend().post_page_message("main",
                                         waiting->body("update_check", nlohmann::json::object()),
                                         [answered](bool, std::string) { ++*answered; });
  }
  waiting->backend().run_pending();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (silent.accepted() < 64 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(silent.accepted(), 64u);

  const auto started = std::chrono::steady_clock::now();
  const auto status = waiting->call("update_status");
  ASSERT_TRUE(status.answered);
  EXPECT_EQ(status.value["checking"], true);
  const auto version = waiting->call("app_version");
  ASSERT_TRUE(version.answered);
  EXPECT_EQ(version.value["version"], "1.2.5");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

  HeadlessApp good("https://nuvro.example/restaurant-pos",
                   with_endpoint(update_service::url("/docs/pos/latest.json")));
  const auto checked = good.call_and_wait("update_check", 5s);
  ASSERT_TRUE(checked.answered);
  EXPECT_TRUE(checked.ok);
  EXPECT_EQ(checked.value["available"], true);
  EXPECT_EQ(checked.value["version"], "1.3.0");

  EXPECT_EQ(answered->load(), 0);  // no time limit: the 64 are still waiting
}

}  // namespace
