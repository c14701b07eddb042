#pragma once
// What every end-to-end test shares: the display, the test server and the programs under test,
// made once per test binary inside the test namespace (scripts/e2e-netns.sh).

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "support/program_run.h"
#include "support/test_server.h"
#include "support/xvfb_display.h"

namespace e2e {

// Time for a page to load and report on a loaded machine, software rendering included.
inline constexpr std::chrono::milliseconds kReportTimeout{30000};

struct Programs {
  std::filesystem::path nuvro_pos;
  std::filesystem::path floor;  // the engine's floor program, for the harness's own check
};

// The till's address as the build compiled it in.
std::string pos_url();
// "https://" and the maker's host: the origin of the till's page.
std::string pos_origin();

class Harness {
 public:
  // Starts Xvfb and the server. Fails when not inside the test namespace.
  static common::Result<std::unique_ptr<Harness>> create(Programs programs);
  // The harness of this test binary; only valid while tests run.
  static Harness& get();
  static void install(std::unique_ptr<Harness> harness);
  static void uninstall();

  TestServer& server() { return *server_; }
  const Programs& programs() const { return programs_; }

  // Points the till's address at `scenario` and starts the program as a fresh user, on the
  // harness's display unless given another one.
  common::Result<ProgramRun> start(std::string_view scenario, const RunSpec& spec,
                                   const XvfbDisplay* display = nullptr);
  // Another display, of `screen` ("WIDTHxHEIGHT"), for tests that need a screen of their own.
  common::Result<std::unique_ptr<XvfbDisplay>> start_display(const std::string& screen);
  // The harness's own display.
  const XvfbDisplay& display() const { return *display_; }
  // A fresh, empty folder in the harness's scratch space, for what a test hands a program.
  common::Result<std::filesystem::path> new_folder(std::string_view name);
  // What to print when an expectation on `run` fails: its output and the server's requests.
  std::string diagnostics(const ProgramRun& run) const;

 private:
  Harness() = default;
  Programs programs_;
  std::filesystem::path scratch_;
  int runs_ = 0;
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace e2e
