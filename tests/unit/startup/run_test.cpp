// Fatal start-up paths and the moment the setup hook runs.

#include "startup/run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/app_context.h"
#include "shell/app.h"
#include "shell/headless/headless_backend.h"
#include "support/test_env.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

class StartupDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "threadsafe" style runs each death test in a fresh run of the test binary instead of a
    // plain fork, so the child does not inherit another thread's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Start-up writes below LOCALAPPDATA; pointing it at `base` keeps that inside this test's
    // folder, and `env` is destroyed before `base`, so the variable is restored first.
    env.set("LOCALAPPDATA", base.path());
  }
  TempDir base;
  ScopedEnv env;
};

// run_with takes the context factory; its failure must end the process with 101 and print the
// fixed prefix followed by the factory's own error text.
TEST_F(StartupDeathTest, AContextThatCannotBeBuiltEndsWith101BeforeTheShellIsBuilt) {
  auto failing = [](config::AssetTable) -> common::Result<shell::AppContext> {
    return common::fail("versión inválida");
  };
  EXPECT_EXIT(startup::run_with(failing), testing::ExitedWithCode(101),
              "no se pudo crear el contexto de la aplicaci\u00f3n: versi\u00f3n inv\u00e1lida");
}

TEST_F(StartupDeathTest, TheSetupHookRunsFromTheEventLoopNeverDuringTheBuild) {
  bool called = false;
  shell::Builder builder;
  builder.setup([&called](shell::App&) -> common::Result<void> {
    called = true;
    // std::_Exit ends the process at once with 7, so a hook run inside build() would end this test
    // right here; code 7 from run() shows it ran from the loop.
    std::_Exit(7);
  });
  auto context = config::build_app_context(config::embedded_asset_table());
  ASSERT_TRUE(context);
  auto app = builder.build(std::move(context.value()), std::make_unique<shell::HeadlessBackend>());
  ASSERT_TRUE(app);
  EXPECT_FALSE(called);
  EXPECT_EXIT(app->run(), testing::ExitedWithCode(7), "");
}

TEST_F(StartupDeathTest, AFailingSetupHookIsReportedAndEndsWith101) {
  shell::Builder builder;
  builder.setup([](shell::App&) -> common::Result<void> {
    return common::fail("URL del POS no v\u00e1lida: bad URL");
  });
  auto context = config::build_app_context(config::embedded_asset_table());
  ASSERT_TRUE(context);
  auto app = builder.build(std::move(context.value()), std::make_unique<shell::HeadlessBackend>());
  ASSERT_TRUE(app);
  EXPECT_EXIT(app->run(), testing::ExitedWithCode(101), "URL del POS no v\u00e1lida: bad URL");
}

TEST_F(StartupDeathTest, ExitFromAnotherThreadEndsTheProcessWithItsCode) {
  shell::Builder builder;
  builder.setup([](shell::App& app) -> common::Result<void> {
    // The hook returns at once; exit(0) from a detached thread through the copied handle must
    // still end run() with 0.
    std::thread([handle = app.handle()] { handle.exit(0); }).detach();
    return {};
  });
  auto context = config::build_app_context(config::embedded_asset_table());
  ASSERT_TRUE(context);
  auto app = builder.build(std::move(context.value()), std::make_unique<shell::HeadlessBackend>());
  ASSERT_TRUE(app);
  EXPECT_EXIT(app->run(), testing::ExitedWithCode(0), "");
}

}  // namespace
