// What a frame of any origin can do to the till through the shell's message handler, which
// every document of the window has: messages that nest far deeper than a thread's stack, or that
// run to megabytes, under each member of a call. None of them is answered, the till stays up,
// and the page's next calls are answered. The page's own call whose arguments nest too deep is
// refused in so many words. A top-level page of another origin has the key; its call is refused
// before anything of its arguments is built, however they nest.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "call_outcome.h"
#include "harness.h"
#include "log_file.h"
#include "support/proc_kib.h"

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

std::string proc_file(pid_t pid, std::string_view name) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(name);
}

struct ForeignCall {
  nlohmann::json outcome;
  double ms = 0;      // from the call to its answer, on the page's clock
  long peak_kib = 0;  // of the till's own process, over the whole run
  long held_kib = 0;  // its anonymous memory once the answer has come
};

// One till whose window is taken to a page of another origin that makes one call of 64 MB in
// `form` ("nested" or "flat").
std::optional<ForeignCall> call_from_another_origin(const std::string& form, std::string& why) {
  Harness& h = Harness::get();
  auto run = h.start("hostile-foreign-" + form,
                     {.program = h.programs().nuvro_pos, .args = {}, .env = {}});
  if (!run) {
    why = run.error();
    return std::nullopt;
  }
  const auto report =
      run->wait_for(h.server(), "foreign", std::chrono::seconds(180), "https://other.test");
  const pid_t pid = run->process().pid();
  // The peak of the resident set, and the private anonymous memory held afterwards.
  const auto peak = test_support::proc_kib(proc_file(pid, "status"), "VmHWM:");
  const auto held = test_support::proc_kib(proc_file(pid, "smaps_rollup"), "Anonymous:");
  run->stop();
  if (!report || !peak || !held) {
    why = "no report from the page of another origin, or the till had ended" + h.diagnostics(*run);
    return std::nullopt;
  }
  if (member(report->data, "/form") != form || member(report->data, "/bytes") != 67017007) {
    why = "the page made another call: " + report->data.dump();
    return std::nullopt;
  }
  std::fprintf(stderr,
               "64 MB %s call from another origin: answered after %.0f ms; peak %ld KiB, "
               "anonymous afterwards %ld KiB\n",
               form.c_str(), report->data.value("ms", 0.0), *peak, *held);
  return ForeignCall{member(report->data, "/outcome"), report->data.value("ms", 0.0), *peak, *held};
}

TEST(HostileMessages, AHugeCallFromAPageOfAnotherOriginIsRefusedBeforeItsArgumentsAreBuilt) {
  std::string why;
  const auto flat = call_from_another_origin("flat", why);
  ASSERT_TRUE(flat) << why;
  const auto nested = call_from_another_origin("nested", why);
  ASSERT_TRUE(nested) << why;
  for (const ForeignCall* call : {&*flat, &*nested}) {
    EXPECT_EQ(call->outcome, rejected(acl_refusal("app_version")));
    EXPECT_LT(call->ms, 5000);
  }
  // Read as a whole document, the nested form takes some forty times its text; refused on its
  // outline, it costs what the flat text costs: the message itself.
  constexpr long kMargin = 64 * 1024;
  EXPECT_LE(nested->peak_kib, flat->peak_kib + kMargin);
  EXPECT_LE(nested->held_kib, flat->held_kib + kMargin);
}

}  // namespace
}  // namespace e2e
