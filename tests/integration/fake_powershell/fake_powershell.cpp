// A program in PowerShell's place that does what the test tells it through the environment:
// FAKE_PS_STDOUT and FAKE_PS_STDERR name files whose bytes it writes, FAKE_PS_RC is its exit
// code, FAKE_PS_ARGS names a file it writes its arguments to, each followed by a NUL, and
// FAKE_PS_COPY_FROM / FAKE_PS_COPY_TO name a file it copies while it runs (a job file), and
// FAKE_PS_SLEEP_MS is how long it stays before it ends (a watchdog that waits).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

void copy_file_to(const char* variable, std::FILE* out) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* args_path = std::getenv("FAKE_PS_ARGS")) {
    std::ofstream args(args_path, std::ios::binary);
    for (int i = 1; i < argc; ++i) args << argv[i] << '\0';
  }
  const char* copy_from = std::getenv("FAKE_PS_COPY_FROM");
  const char* copy_to = std::getenv("FAKE_PS_COPY_TO");
  if (copy_from != nullptr && copy_to != nullptr) {
    std::ifstream in(copy_from, std::ios::binary);
    if (in) std::ofstream(copy_to, std::ios::binary) << in.rdbuf();
  }
  copy_file_to("FAKE_PS_STDOUT", stdout);
  copy_file_to("FAKE_PS_STDERR", stderr);
  if (const char* sleep_ms = std::getenv("FAKE_PS_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep_ms)));
  }
  const char* rc = std::getenv("FAKE_PS_RC");
  return rc != nullptr ? std::atoi(rc) : 0;
}
