// One update check against a local HTTPS update service (verified TLS, the namespace's test CA):
// the till's updater check beside the curl program fetching the same manifest with the same
// header lines. Both make a new client and a new connection every time. Runs interleaved;
// medians with min-max.
//
//   scripts/e2e-netns.sh build/release/bench/update/nuvro-update-bench [--runs=31] [--curl=curl]

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "shell/runtime/runtime.h"
#include "shell/semver.h"
#include "shell/updater/updater.h"

// posix_spawnp passes this process's own environment to curl, so curl runs with the same variables
// the namespace script set, NUVRO_E2E_CERT and NUVRO_E2E_KEY among them.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The default HTTPS port, so the manifest address below needs no port of its own.
constexpr int kPort = 443;
constexpr const char* kManifestUrl = "https://nuvro.example/docs/pos/latest.json";
// The version 1.3.0 served here is the one till_check requires, and it is above the 1.2.5 the
// updater is created with.
constexpr const char* kManifest =
    R"({"version":"1.3.0","notes":"Mejoras","pub_date":"2026-11-28T09:30:00Z",)"
    R"("url":"https://nuvro.example/files/setup.exe","signature":"c2lnbmF0dXJl"})";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
  double median, min, max;
};

// Takes the samples by value, so sorting leaves the caller's vector as recorded. It needs at least
// one sample, which the clamp on --runs provides. For an even count it picks the upper middle,
// e.g. index 2 of 4; with the default 31 runs it is the exact median.
Summary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.front(), samples.back()};
}

// True only when the check succeeded, reported an update and that update is 1.3.0. Any other
// outcome stops the benchmark.
bool till_check(const shell::updater::Updater& updater) {
  auto result = shell::AsyncRuntime::shared().block_on(updater.check());
  return result && result->has_value() && (*result)->version == "1.3.0";
}

// -s hides progress, -f turns an HTTP error status into a nonzero exit and the body goes to
// /dev/null. The two header lines mirror the updater's Accept and User-Agent. A failed spawn
// returns false without waiting. Otherwise it succeeds only on a normal exit with status 0.
bool curl_fetch(const std::string& curl) {
  const std::string user_agent = "User-Agent: " + shell::updater::Updater::user_agent();
  std::vector<std::string> args = {curl,       "-s",      "-f",        "-o",  "/dev/null",
                                   "--http1.1", "-H",      "Accept: application/json",
                                   "-H",        user_agent, kManifestUrl};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, curl.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 31;
  std::string curl = "curl";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // std::max turns a zero, negative or non-numeric value (atoi gives 0) into one run, so
    // summarise never sees an empty vector. Arguments matching neither flag are ignored.
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
    if (arg.rfind("--curl=", 0) == 0) curl = std::string(arg.substr(7));
  }
  const char* cert = std::getenv("NUVRO_E2E_CERT");
  const char* key = std::getenv("NUVRO_E2E_KEY");
  if (!cert || !key) {
    std::fprintf(stderr, "run inside scripts/e2e-netns.sh (no NUVRO_E2E_CERT / NUVRO_E2E_KEY)\n");
    return 77;
  }

  httplib::SSLServer server(cert, key);
  server.Get("/docs/pos/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kManifest, "application/json");
  });
  // Binding before the serving thread starts lets a taken port be reported here. The loop below
  // then waits until listen_after_bind is actually serving.
  if (!server.bind_to_port("127.0.0.1", kPort)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", kPort);
    return 1;
  }
  std::thread serving([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto updater = shell::updater::Updater::create(
      shell::updater::UpdaterConfig{{kManifestUrl}, ""}, shell::parse_semver("1.2.5").value());
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().c_str());
    return 1;
  }
  // Not counted: the runtime's threads start, curl's pages come into the cache.
  if (!till_check(*updater) || !curl_fetch(curl)) {
    std::fprintf(stderr, "a warm-up check failed\n");
    return 1;
  }

  std::vector<double> till, reference;
  // Each round times one till check and then one curl fetch, so drift in machine load falls on
  // both series alike.
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!till_check(*updater)) return 1;
    till.push_back(ms_since(start));
    start = Clock::now();
    if (!curl_fetch(curl)) return 1;
    reference.push_back(ms_since(start));
  }
  // stop makes listen_after_bind return on the serving thread, which lets the join finish.
  server.stop();
  serving.join();

  const Summary t = summarise(till), c = summarise(reference);
  std::printf("| check | median | min-max |\n|---|---:|---:|\n");
  std::printf("| till (Updater::check) | %.2f ms | %.2f-%.2f |\n", t.median, t.min, t.max);
  std::printf("| curl program | %.2f ms | %.2f-%.2f |\n", c.median, c.min, c.max);
  // Above 1 means the till's median check is slower than curl's median fetch.
  std::printf("ratio till / curl: %.3f (%d runs)\n", t.median / c.median, runs);
  return 0;
}
