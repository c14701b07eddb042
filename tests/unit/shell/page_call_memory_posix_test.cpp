// What a refused page call costs the till's memory: its arguments are never built, however they
// nest, so the peak is the message's text alone.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/headless_app.h"
#include "support/proc_kib.h"

namespace {

using testing_support::HeadlessApp;
using testing_support::Reply;

std::optional<long> status_kib(std::string_view field) {
  return test_support::proc_kib("/proc/self/status", field);
}

// Sets the peak of the resident set back to what is resident now.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// One array nested 125 levels, many times over: within the nesting limit, and built as a
// document some forty times as large as its text. From a page of another origin, with the key.
TEST(PageCallMemory, ARefusedCallCostsNoMoreThanItsTextHoweverItsArgumentsNest) {
  HeadlessApp app("https://other.test/restaurant-pos");
  const std::string deep = std::string(125, '[') + std::string(125, ']');
  constexpr std::size_t kCopies = 64000;  // 16 MB
  std::string args = "{\"x\":[";
  args.reserve(kCopies * (deep.size() + 1) + 16);
  for (std::size_t i = 0; i < kCopies; ++i) args.append(i ? "," : "").append(deep);
  args += "]}";
  const std::string body = "{\"k\":\"" + app.key() + "\",\"u\":\"" + app.page_uri() +
                           "\",\"c\":\"app_version\",\"a\":" + args + "}";
  const long text_kib = static_cast<long>(body.size() / 1024);

  ASSERT_TRUE(reset_peak());
  const auto before = status_kib("VmRSS:");
  const Reply reply = app.post(body);
  const auto peak = status_kib("VmHWM:");
  ASSERT_TRUE(before && peak);
  ASSERT_TRUE(reply.answered);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Command app_version not allowed by ACL");
  EXPECT_LT(*peak - *before, text_kib) << "a message of " << text_kib << " KiB";
}

}  // namespace
