// The memory one release download costs: the updater component's download and signature check
// (download_update, driven by block_on on the process's runtime, as update_apply_now drives it)
// of installers of several sizes from a local HTTPS service (verified TLS, the namespace's test
// CA). The service runs in a child process, so the figures hold the till's side alone: the peak
// resident memory during the download (VmHWM, reset just before it) above the resident memory
// before it.
//
//   scripts/e2e-netns.sh build/release/bench/update/nuvro-download-bench [--sizes-mb=1,10,50]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "shell/runtime/runtime.h"
#include "shell/semver.h"
#include "shell/updater/download.h"
#include "shell/updater/updater.h"
#include "support/minisign_keys.h"

namespace {

constexpr int kPort = 443;
constexpr const char* kDownloadUrl = "https://nuvro.example/files/setup.exe";

// A /proc/self/status field in kB.
long status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Installer-like bytes that do not compress: a linear congruential generator's high bytes.
bool write_installer(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> chunk(1 << 20);
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (std::size_t written = 0; written < size;) {
    const std::size_t n = std::min(chunk.size(), size - written);
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      chunk[i] = static_cast<char>(state >> 56);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    written += n;
  }
  return static_cast<bool>(out);
}

bool port_answers() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return up;
}

// The service, in a child: the file at `path`, read whole, served until the child is killed.
pid_t start_service(const char* cert, const char* key, const std::string& path) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::ifstream in(path, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  httplib::SSLServer server(cert, key);
  server.Get("/files/setup.exe", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  server.listen("127.0.0.1", kPort);
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes_mb = {1, 10, 50};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--sizes-mb=", 0) == 0) {
      sizes_mb.clear();
      for (const char* p = argv[i] + 11; *p != '\0';) {
        char* end = nullptr;
        sizes_mb.push_back(std::strtoul(p, &end, 10));
        p = (*end == ',') ? end + 1 : end;
        if (end == p && *p != '\0') break;
      }
    }
  }
  const char* cert = std::getenv("NUVRO_E2E_CERT");
  const char* key = std::getenv("NUVRO_E2E_KEY");
  if (!cert || !key) {
    std::fprintf(stderr, "run inside scripts/e2e-netns.sh (no NUVRO_E2E_CERT / NUVRO_E2E_KEY)\n");
    return 77;
  }
  const test_support::MinisignKeyPair keys;
  test_support::TempDir scratch;
  if (!keys.ok()) {
    std::fprintf(stderr, "minisign -G failed\n");
    return 1;
  }
  auto updater = shell::updater::Updater::create(
      shell::updater::UpdaterConfig{{"https://nuvro.example/docs/pos/latest.json"},
                                    keys.public_key_base64()},
      shell::parse_semver("1.2.5").value());
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().c_str());
    return 1;
  }

  std::printf("| download | resident before | peak during | peak above before | peak / size |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  for (const std::size_t mb : sizes_mb) {
    const std::size_t size = mb * 1000 * 1000;
    const std::string path = scratch / "setup.exe";
    if (!write_installer(path, size)) return 1;
    // minisign reads the file itself; only its signature enters this process.
    const std::string signature =
        test_support::base64_of(keys.signature_of_file(path, "version:1.3.0"));
    const pid_t service = start_service(cert, key, path);
    while (!port_answers()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    shell::updater::Update update{"1.3.0", std::nullopt, std::nullopt, kDownloadUrl, signature};
    const long before = status_kib("VmRSS:");
    reset_peak();
    long peak = 0;
    {
      auto result = shell::AsyncRuntime::shared().block_on(
          shell::updater::download_update(*updater, update, shell::AsyncRuntime::shared()));
      peak = status_kib("VmHWM:");
      if (!result || result->size() != size) {
        std::fprintf(stderr, "the %zu MB download failed: %s\n", mb,
                     result ? "a short body" : result.error().c_str());
        ::kill(service, SIGKILL);
        return 1;
      }
    }
    ::kill(service, SIGKILL);
    ::waitpid(service, nullptr, 0);
    const double above_mb = static_cast<double>(peak - before) * 1024.0 / 1e6;
    std::printf("| %zu MB | %.1f MB | %.1f MB | %.1f MB | %.2f |\n", mb,
                static_cast<double>(before) * 1024.0 / 1e6,
                static_cast<double>(peak) * 1024.0 / 1e6, above_mb,
                above_mb / static_cast<double>(mb));
  }
  return 0;
}
