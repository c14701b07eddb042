// The camera-and-microphone flag of the browser arguments as the till's page meets it: however
// the operator wrote it, when start-up counts it as present the page's request for the
// microphone is granted without a prompt, never left waiting. What it grants goes only to the
// till's own pages: a frame of another origin and a top-level page of another host are refused,
// also when the till's page hands the microphone on to the frame, and also when that frame sits
// inside a shadow root, where no script of the page can find its frame element.
//
// The engine asks for permission only when a device is there to grant, so the suite starts a
// sound server of its own with one silent source (PulseAudio's null source) and points the
// till at it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kArguments = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
constexpr const char* kSoundServer = "/usr/bin/pulseaudio";
constexpr auto kSoundServerStart = 15s;

// One sound server for the whole binary, started by the first test that needs it.
class SoundServer {
 public:
  static const SoundServer& get() {
    static const SoundServer server;
    return server;
  }
  const std::optional<std::string>& address() const { return address_; }
  const std::string& start_error() const { return start_error_; }

 private:
  SoundServer() {
    Harness& h = Harness::get();
    auto folder = h.new_folder("sound-server");
    if (!folder) {
      start_error_ = folder.error();
      return;
    }
    const std::filesystem::path socket = *folder / "native";
    LaunchSpec spec;
    spec.program = kSoundServer;
    spec.args = {"-n",
                 "--daemonize=no",
                 "--exit-idle-time=-1",
                 "--use-pid-file=no",
                 "--log-target=stderr",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
                 "--load=module-null-source source_name=till_microphone"};
    spec.env = {{"HOME", folder->string()}, {"XDG_RUNTIME_DIR", folder->string()}};
    spec.output = *folder / "output.txt";
    auto server = ChildProcess::start(spec);
    if (!server) {
      start_error_ = server.error();
      return;
    }
    process_.emplace(std::move(*server));
    const auto deadline = std::chrono::steady_clock::now() + kSoundServerStart;
    struct stat info;
    while (stat(socket.c_str(), &info) != 0) {
      if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
        start_error_ = "the sound server did not start (" + spec.output.string() +
                       "; scripts/setup.sh installs pulseaudio)";
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    address_ = "unix:" + socket.string();
  }

  std::string start_error_;
  std::optional<ChildProcess> process_;
  std::optional<std::string> address_;
};

// The till on a scenario, with the sound server and the browser arguments given.
common::Result<ProgramRun> start_with_microphone(const std::string& scenario,
                                                 std::optional<std::string> arguments) {
  Harness& h = Harness::get();
  return h.start(scenario, {.program = h.programs().nuvro_pos,
                            .args = {},
                            .env = {{kArguments, std::move(arguments)},
                                    {"PULSE_SERVER", SoundServer::get().address()}}});
}

struct MediaCase {
  const char* name;
  std::optional<std::string> arguments;
};

void PrintTo(const MediaCase& c, std::ostream* os) {
  *os << c.name;
}

// A suite whose till has the sound server's microphone to ask for.
template <class Case>
class WithMicrophone : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SoundServer::get().address()) << SoundServer::get().start_error();
  }
};

class TillMedia : public WithMicrophone<MediaCase> {};

TEST_P(TillMedia, MicrophoneRequestIsGrantedWithoutAPrompt) {
  Harness& h = Harness::get();
  auto run = start_with_microphone("media", GetParam().arguments);
  ASSERT_TRUE(run) << run.error();
  const auto media = run->wait_for(h.server(), "media", kReportTimeout, pos_origin());
  run->stop();
  ASSERT_TRUE(media) << "the page never reported" << h.diagnostics(*run);
  EXPECT_EQ(media->data["outcome"], "granted") << media->data.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TillMedia,
    ::testing::Values(MediaCase{"Unset", std::nullopt},
                      MediaCase{"FlagWithAValue", "--use-fake-ui-for-media-stream=1"},
                      MediaCase{"FlagInsideAnotherArgument",
                                "--lang=es --use-fake-ui-for-media-stream-please"}),
    [](const auto& info) { return std::string(info.param.name); });

// What one page of a scenario got when it asked for the microphone.
struct Outcome {
  std::string origin;  // the page's origin, as its report shows it
  const char* outcome;
};

struct PageCase {
  const char* name;
  const char* scenario;
  std::vector<Outcome> outcomes;
  bool cacheable = false;  // the page may stay in the engine's back-forward cache
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class TillMediaPages : public WithMicrophone<PageCase> {};

TEST_P(TillMediaPages, OnlyTheTillsOwnPagesGetTheMicrophone) {
  Harness& h = Harness::get();
  if (GetParam().cacheable) h.server().serve_cacheable(GetParam().scenario);
  auto run = start_with_microphone(GetParam().scenario, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  for (const Outcome& expected : GetParam().outcomes) {
    const auto media = run->wait_for(h.server(), "media", kReportTimeout, expected.origin);
    ASSERT_TRUE(media) << expected.origin << " never reported" << h.diagnostics(*run);
    EXPECT_EQ(media->data["outcome"], expected.outcome)
        << expected.origin << ": " << media->data.dump();
    if (std::string_view(expected.outcome) == "refused") {
      EXPECT_EQ(media->data["name"], "NotAllowedError") << media->data.dump();
    }
  }
  run->stop();
}

const std::string kOtherOrigin = "https://other.test";

INSTANTIATE_TEST_SUITE_P(
    Pages, TillMediaPages,
    ::testing::Values(
        PageCase{
            "AFrameOfAnotherOriginHandedTheMicrophone", "media-frame", {{kOtherOrigin, "refused"}}},
        PageCase{"AFrameOfAnotherOriginHandedNothing",
                 "media-frame-undelegated",
                 {{kOtherOrigin, "refused"}, {pos_origin(), "granted"}}},
        PageCase{"ATopLevelPageOfAnotherHost", "media-away", {{kOtherOrigin, "refused"}}},
        // No script of the page reaches a frame inside a shadow root; the page itself asks once
        // the frame has loaded.
        PageCase{"AFrameOfAnotherOriginInAnOpenShadowRoot",
                 "media-shadow-open",
                 {{kOtherOrigin, "refused"}, {pos_origin(), "refused"}}},
        PageCase{"AFrameOfAnotherOriginInAClosedShadowRoot",
                 "media-shadow-closed",
                 {{kOtherOrigin, "refused"}, {pos_origin(), "refused"}}},
        // Only the till's script world can post to the handler its frame script reports to.
        PageCase{"AFrameOfAnotherOriginInAClosedShadowRootThatForgesAReport",
                 "media-shadow-forge",
                 {{kOtherOrigin, "refused"}, {pos_origin(), "refused"}}},
        PageCase{"AFrameOfAnotherOriginBelowAFrameOfOursInAClosedShadowRoot",
                 "media-shadow-nested",
                 {{kOtherOrigin, "refused"}, {pos_origin(), "refused"}}},
        // Shown again from the back-forward cache, where the frame's document does not start
        // again, after the top-level document of another page has started.
        PageCase{"AFrameOfAnotherOriginInAClosedShadowRootShownAgain",
                 "media-return",
                 {{kOtherOrigin, "refused"}},
                 true},
        PageCase{"ShadowRootsThatHoldNoFrame", "media-shadow", {{pos_origin(), "granted"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
