#pragma once
// The web-view environment's fixture: both variables unset, LOCALAPPDATA a fresh folder; every
// change undone afterwards.

#include <gtest/gtest.h>

#include "startup/webview_env.h"
#include "support/test_env.h"

namespace test_support {

class WebviewEnvironment : public testing::Test {
 protected:
  static constexpr const char* kDataFolder = "WEBVIEW2_USER_DATA_FOLDER";
  static constexpr const char* kArguments = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    env_.unset(kDataFolder);
    env_.unset(kArguments);
    env_.set("LOCALAPPDATA", tmp_.path());
  }

  void prepare() {
    const auto prepared = startup::prepare_webview_environment();
    ASSERT_TRUE(prepared) << prepared.error();
  }

  TempDir tmp_;
  ScopedEnv env_;
};

}  // namespace test_support
