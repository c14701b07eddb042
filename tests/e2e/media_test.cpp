// The camera-and-microphone flag of the browser arguments as the till's page meets it: however
// the operator wrote it, when start-up counts it as present the page's request for the
// microphone is granted without a prompt, never left waiting.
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
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kArguments = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
constexpr const char* kSoundServer = "/usr/bin/pulseaudio";
constexpr auto kSoundServerStart = 15s;

struct MediaCase {
  const char* name;
  std::optional<std::string> arguments;
};

void PrintTo(const MediaCase& c, std::ostream* os) {
  *os << c.name;
}

class TillMedia : public ::testing::TestWithParam<MediaCase> {
 protected:
  static void SetUpTestSuite() {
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
    sound_server_.emplace(std::move(*server));
    const auto deadline = std::chrono::steady_clock::now() + kSoundServerStart;
    struct stat info;
    while (stat(socket.c_str(), &info) != 0) {
      if (!sound_server_->running() || std::chrono::steady_clock::now() > deadline) {
        start_error_ = "the sound server did not start (" + spec.output.string() +
                       "; scripts/setup.sh installs pulseaudio)";
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    sound_server_address_ = "unix:" + socket.string();
  }

  static void TearDownTestSuite() { sound_server_.reset(); }

  void SetUp() override { ASSERT_TRUE(sound_server_address_) << start_error_; }

  static inline std::string start_error_;
  static inline std::optional<ChildProcess> sound_server_;
  static inline std::optional<std::string> sound_server_address_;
};

TEST_P(TillMedia, MicrophoneRequestIsGrantedWithoutAPrompt) {
  Harness& h = Harness::get();
  auto run = h.start("media", {.program = h.programs().nuvro_pos,
                               .args = {},
                               .env = {{kArguments, GetParam().arguments},
                                       {"PULSE_SERVER", sound_server_address_}}});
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

}  // namespace
}  // namespace e2e
