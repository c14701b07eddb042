// The end-to-end tests run inside the test namespace:
//   scripts/e2e-netns.sh nuvro_e2e_tests --nuvro-pos=<path> --floor=<path> [gtest flags]
// Outside it every test is skipped.

#include <gtest/gtest.h>

#include <string_view>

#include "harness.h"

namespace {

// A global environment, set up once before every test and torn down after all of them, so each
// test finds the harness through Harness::get.
class NamespaceEnvironment : public ::testing::Environment {
 public:
  explicit NamespaceEnvironment(e2e::Programs programs) : programs_(std::move(programs)) {}

  void SetUp() override {
    // A skip in the environment's SetUp skips every test of the binary; only the certificate
    // variable is checked here, and Harness::create also demands NUVRO_E2E_KEY.
    if (!std::getenv("NUVRO_E2E_CERT")) {
      GTEST_SKIP() << "not inside the test namespace: run through scripts/e2e-netns.sh";
    }
    auto harness = e2e::Harness::create(programs_);
    ASSERT_TRUE(harness) << harness.error();
    e2e::Harness::install(std::move(*harness));
  }

  void TearDown() override { e2e::Harness::uninstall(); }

 private:
  e2e::Programs programs_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  e2e::Programs programs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // rfind with position 0 is a starts-with test; substr(12) drops the twelve characters of
    // "--nuvro-pos=".
    if (arg.rfind("--nuvro-pos=", 0) == 0) {
      programs.nuvro_pos = std::string(arg.substr(12));
    } else if (arg.rfind("--floor=", 0) == 0) {
      programs.floor = std::string(arg.substr(8));
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment(std::move(programs)));
  return RUN_ALL_TESTS();
}
