// The real program, started without a display: the shell cannot be built.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// exit_code stays -1 when popen fails or the child did not exit normally, such as when a signal
// ended it.
struct Outcome {
  int exit_code = -1;
  std::string stderr_text;
};

Outcome run_program(const std::string& env_prefix) {
  // The redirections apply in order: 2>&1 first points stderr at the pipe, then >/dev/null drops
  // stdout, so only stderr text reaches the pipe.
  std::string command = env_prefix + " " NUVRO_POS_EXE " 2>&1 >/dev/null";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
    outcome.stderr_text.append(buffer.data(), n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

TEST(Startup, WithoutADisplayItSaysSoAndEndsWith101) {
  // Both display variables are removed, and a fresh temporary LOCALAPPDATA keeps earlier runs'
  // files out of the way.
  auto outcome = run_program("env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA=$(mktemp -d)");
  EXPECT_EQ(outcome.exit_code, 101);
  // rfind with position 0 returns 0 only when the text starts with the prefix.
  EXPECT_EQ(outcome.stderr_text.rfind("No se pudo iniciar NUVRO Restaurant POS: ", 0), 0u)
      << outcome.stderr_text;
}

}  // namespace
