/*
 * Sets up what every bench run shares. start requires the certificate and key variables, makes a
 * scratch folder under TMPDIR or /tmp, starts an Xvfb display that logs into that folder, then
 * starts the test server with the certificate and key. Any failure prints a message and returns
 * null.
 */
#include "support/bench_env.h"

#include <stdlib.h>

#include <cstdio>
#include <system_error>

namespace bench {

std::string pos_url() {
  return std::string("https://") + NUVRO_BENCH_MAKER_HOST + "/restaurant-pos";
}

std::optional<std::string> flag_value(std::string_view arg, std::string_view flag) {
  // For example, "--runs=5" with "--runs=" gives "5", and "--runs=" alone gives "". "--runs" is
  // shorter than the flag, so it gives nullopt.
  if (arg.substr(0, flag.size()) != flag) return std::nullopt;
  return std::string(arg.substr(flag.size()));
}

std::unique_ptr<Environment> Environment::start(const char* program, std::string_view name,
                                                e2e::ServerOptions server) {
  const char* cert = std::getenv("NUVRO_E2E_CERT");
  const char* key = std::getenv("NUVRO_E2E_KEY");
  if (!cert || !key) {
    std::fprintf(stderr, "run inside the test namespace: scripts/e2e-netns.sh %s ...\n", program);
    return nullptr;
  }
  const char* tmp = std::getenv("TMPDIR");
  // With TMPDIR unset or empty and name "nuvro-bench", this is "/tmp/nuvro-bench.XXXXXX". mkdtemp
  // replaces the X's in place in the string's buffer.
  std::string scratch =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(name) + ".XXXXXX";
  if (!mkdtemp(scratch.data())) {
    std::perror("mkdtemp");
    return nullptr;
  }
  std::unique_ptr<Environment> env(new Environment);
  env->scratch_ = scratch;

  auto display = e2e::XvfbDisplay::start(env->scratch_ / "xvfb.txt");
  // Once env exists, returning null destroys it, and its destructor removes the scratch folder.
  if (!display) {
    std::fprintf(stderr, "%s\n", display.error().c_str());
    return nullptr;
  }
  env->display_ = std::move(display).value();
  server.cert = cert;
  server.key = key;
  auto started = e2e::TestServer::start(server);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return nullptr;
  }
  env->server_ = std::move(started).value();
  return env;
}

Environment::~Environment() {
  // The programs have ended; the server and the display go before their folder does.
  server_.reset();
  display_.reset();
  std::error_code ec;
  std::filesystem::remove_all(scratch_, ec);
}

}  // namespace bench
