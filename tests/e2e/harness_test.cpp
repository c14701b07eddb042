// The harness itself, checked with the engine's floor program: if this fails, the namespace,
// the test CA, the server or the display is broken, not the till.

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

TEST(Harness, PlainWebViewReachesTheTestPageOverVerifiedTls) {
  Harness& h = Harness::get();
  if (h.programs().floor.empty()) GTEST_SKIP() << "no --floor given";
  auto run = h.start("harness", {.program = h.programs().floor, .args = {pos_url()}, .env = {}});
  ASSERT_TRUE(run) << run.error();
  // The engine refuses a certificate it cannot verify, so a report over https proves the
  // test CA is trusted and the host name resolves to the server.
  auto page = run->wait_for(h.server(), "page", kReportTimeout, pos_origin());
  run->stop();
  ASSERT_TRUE(page) << h.diagnostics(*run);
  EXPECT_EQ(page->href, pos_url());
  const nlohmann::json expected = {{"secure", true}, {"userScriptRan", true}};
  EXPECT_EQ(page->data, expected);
}

}  // namespace
}  // namespace e2e
