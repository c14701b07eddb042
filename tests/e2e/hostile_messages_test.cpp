// What a frame of any origin can do to the till through the shell's message handler, which
// every document of the window has: messages that nest far deeper than a thread's stack, or that
// run to megabytes, under each member of a call. None of them is answered, the till stays up,
// and the page's next calls are answered. The page's own call whose arguments nest too deep is
// refused in so many words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "call_outcome.h"
#include "harness.h"
#include "log_file.h"

namespace e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(HostileMessages, AFrameCannotCrashTheTillAndThePageIsStillAnswered) {
  Harness& h = Harness::get();
  auto run = h.start("hostile", {.program = h.programs().nuvro_pos, .args = {}, .env = {}});
  ASSERT_TRUE(run) << run.error();
  const auto frame =
      run->wait_for(h.server(), "frame", std::chrono::seconds(120), "https://other.test");
  const auto pos = run->wait_for(h.server(), "pos", kReportTimeout, pos_origin());
  const bool still_running = run->process().running();
  run->stop();
  const auto log = texts_of(read_lines(run->user().local_app_data / "NUVRO" / "pos-desktop.log"));
  const std::string diagnostics = h.diagnostics(*run);

  EXPECT_TRUE(still_running) << diagnostics;
  ASSERT_TRUE(frame) << "the frame never reported" << diagnostics;
  ASSERT_EQ(member(frame->data, "/handler"), "object") << frame->data.dump();
  for (const char* name : {"cArrays", "cObjects", "cHuge", "aArrays", "aObjects", "aHuge",
                           "kArrays", "kObjects", "kHuge", "noKey", "wrongKey"}) {
    SCOPED_TRACE(name);
    // Unanswered: WebKit settles a message the shell leaves alone with undefined once the reply
    // is released; every answer of the shell is a tagged text.
    const auto& outcome = member(frame->data, std::string("/posted/") + name);
    const nlohmann::json pending = {{"state", "pending"}};
    EXPECT_TRUE(outcome == pending || outcome == resolved(undefined_value())) << outcome.dump();
  }
  for (const auto& line : log) EXPECT_THAT(line, Not(HasSubstr("e2e-hostile no key")));
  EXPECT_THAT(run->output_tail(100000), HasSubstr("dropped a page call: wrong IPC key"));

  ASSERT_TRUE(pos) << "the till's page never reported" << diagnostics;
  EXPECT_EQ(member(pos->data, "/frameDone"), true);
  EXPECT_EQ(member(pos->data, "/deepArgs"),
            rejected("invalid call message: arrays and objects nest deeper than 128 levels"));
  EXPECT_EQ(member(pos->data, "/appVersion"),
            resolved(R"({"platform":"windows","version":"1.2.5"})"));
  EXPECT_EQ(member(pos->data, "/log"), resolved(nullptr));
  EXPECT_THAT(log, Contains("js [info]: e2e-hostile:still answering"));
  EXPECT_THAT(log, Not(Contains(HasSubstr("e2e-deep"))));
}

}  // namespace
}  // namespace e2e
