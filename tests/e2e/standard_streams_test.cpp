// The till started without standard input, output and error, as some launchers and session
// managers start programs: in their places it holds the null device, opened for reading at 0
// and for writing at 1 and 2, rather than whatever it opened first (the engine's event
// descriptors and sockets), and it still answers its page.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "call_outcome.h"
#include "harness.h"

namespace e2e {
namespace {

struct Descriptor {
  std::string target;         // what /proc/<pid>/fd/<fd> links to
  std::optional<int> access;  // O_RDONLY, O_WRONLY or O_RDWR; nothing when not open
};

Descriptor descriptor_of(pid_t pid, int fd) {
  const std::string proc = "/proc/" + std::to_string(pid);
  Descriptor seen;
  std::error_code error;
  seen.target = std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd), error).string();
  std::ifstream info(proc + "/fdinfo/" + std::to_string(fd));
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("flags:", 0) == 0) {
      seen.access = static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 8) & O_ACCMODE);
    }
  }
  return seen;
}

TEST(TillWithoutStandardStreams, HoldsTheNullDeviceInTheirPlacesAndAnswersItsPage) {
  Harness& h = Harness::get();
  auto run = h.start(
      "streams",
      {.program = h.programs().nuvro_pos, .args = {}, .env = {}, .without_standard_streams = true});
  ASSERT_TRUE(run) << run.error();
  auto answer = run->wait_for(h.server(), "answer", kReportTimeout, pos_origin());
  // Looked at once the page is answered: by then the engine has opened its own descriptors.
  const pid_t pid = run->process().pid();
  const Descriptor in = descriptor_of(pid, 0);
  const Descriptor out = descriptor_of(pid, 1);
  const Descriptor err = descriptor_of(pid, 2);
  run->stop();
  ASSERT_TRUE(answer) << h.diagnostics(*run);
  EXPECT_EQ(member(answer->data, "/appVersion"),
            resolved(R"({"platform":"windows","version":"1.2.5"})"));
  EXPECT_EQ(in.target, "/dev/null");
  EXPECT_EQ(in.access, O_RDONLY);
  EXPECT_EQ(out.target, "/dev/null");
  EXPECT_EQ(out.access, O_WRONLY);
  EXPECT_EQ(err.target, "/dev/null");
  EXPECT_EQ(err.access, O_WRONLY);
}

}  // namespace
}  // namespace e2e
