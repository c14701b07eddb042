// What the runtime gives back once its transfers are over, as the update thread asks after each
// check: the next check reads the trust store afresh and still verifies the service, a transfer
// still under way when the release is asked for is carried to its end, and the libraries' pages
// stay as they are.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "resident_breakdown.h"
#include "shell/runtime/runtime.h"
#include "shell/semver.h"
#include "shell/updater/updater.h"
#include "update_service.h"

namespace {

using namespace std::chrono_literals;
using shell::AsyncRuntime;
using shell::updater::Updater;
using shell::updater::UpdaterConfig;
using update_service::Answer;

constexpr const char* kManifestPath = "/docs/pos/latest.json";
// The system bundle libcurl reads; in the test namespace a copy with the test CA at its end.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Resident KiB of the loaded library whose file name starts with `name`.
long resident_library_kib(std::string_view name) {
  const auto breakdown = bench::read_resident_breakdown(::getpid());
  if (!breakdown) return 0;
  long kib = 0;
  for (const auto& [path, memory] : breakdown->files) {
    const auto slash = path.rfind('/');
    if (path.compare(slash + 1, name.size(), name) == 0) kib += memory.rss_kib;
  }
  return kib;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// The system bundle without the test CA for as long as it lives; the whole bundle again after.
class BundleWithoutTestCa {
 public:
  BundleWithoutTestCa() {
    const char* ca = std::getenv("NUVRO_E2E_CA");
    original_ = read_file(kSystemBundle);
    const std::string ca_text = ca ? read_file(ca) : std::string();
    const auto at = ca_text.empty() ? std::string::npos : original_.rfind(ca_text);
    if (at == std::string::npos) return;
    std::string without = original_;
    without.erase(at, ca_text.size());
    changed_ = write_file(kSystemBundle, without);
  }
  ~BundleWithoutTestCa() {
    if (changed_) write_file(kSystemBundle, original_);
  }
  BundleWithoutTestCa(const BundleWithoutTestCa&) = delete;
  BundleWithoutTestCa& operator=(const BundleWithoutTestCa&) = delete;
  bool changed() const { return changed_; }

 private:
  std::string original_;
  bool changed_ = false;
};

class IdleReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = update_service::Service::start();
    ASSERT_NE(service_, nullptr);
    service_->answer(kManifestPath,
                     Answer{200, update_service::flat_manifest("1.3.0", "\"Mejoras\"")});
  }

  // One check on this test's own runtime: "" when it found the offered release, else its
  // failure text.
  std::string check() {
    auto updater = Updater::create(UpdaterConfig{{update_service::url(kManifestPath)}, ""},
                                   shell::parse_semver("1.2.5").value());
    if (!updater) return updater.error();
    auto result = runtime_.block_on(updater->check(runtime_));
    if (!result) return result.error();
    return result->has_value() ? "" : "(no release offered)";
  }

  std::unique_ptr<update_service::Service> service_;
  AsyncRuntime runtime_{2};
};

const std::string kUnverified =
    "error sending request for url (" + update_service::url(kManifestPath) + ")";

// Within a minute transfers share one reading of the trust store; after a release the next
// check reads the store as it is now, and verifies the service against it.
TEST_F(IdleReleaseTest, TheCheckAfterAReleaseVerifiesAgainstTheStoreAsItIsNow) {
  ASSERT_EQ(check(), "");
  {
    BundleWithoutTestCa without;
    ASSERT_TRUE(without.changed()) << "the test CA is not at the end of " << kSystemBundle;
    // The shared reading still holds the CA: what makes the next step show the release.
    ASSERT_EQ(check(), "");
    runtime_.release_idle_state();
    EXPECT_EQ(check(), kUnverified);
  }
  // The reading without the CA is kept in turn, until the next release.
  EXPECT_EQ(check(), kUnverified);
  runtime_.release_idle_state();
  EXPECT_EQ(check(), "");
  EXPECT_EQ(service_->count(kManifestPath), 3u);
}

// The release gives back memory only the process holds. A library's pages are the file's,
// shared through the system's file cache, and some of them (relocated data made read-only) hold
// what the process wrote: dropping them would save nothing and could put the file's bytes back
// in place of the process's.
TEST_F(IdleReleaseTest, AReleaseLeavesTheLibrariesPagesAsTheyAre) {
  ASSERT_EQ(check(), "");
  const long before = resident_library_kib("libcrypto.so");
  ASSERT_GT(before, 0) << "libcrypto is not resident";
  runtime_.release_idle_state();
  // The release happens on the I/O thread, at once as nothing is under way.
  std::this_thread::sleep_for(1s);
  EXPECT_GE(resident_library_kib("libcrypto.so"), before / 2);
  EXPECT_EQ(check(), "");
}

// A release asked for while a transfer waits takes place as soon as it has ended: the waiting
// transfer is neither cut off nor lost, and other checks go on meanwhile.
TEST_F(IdleReleaseTest, AReleaseWaitsForTheTransferUnderWay) {
  update_service::SilentPeer silent;
  std::promise<std::string> waited;
  auto waiting = waited.get_future();
  runtime_.spawn([](AsyncRuntime& runtime, std::promise<std::string>& out) -> shell::Task<void> {
    shell::HttpRequest request;
    request.url = update_service::url_on_port(update_service::kSilentPort, kManifestPath);
    auto result = co_await runtime.fetch(std::move(request));
    out.set_value(result ? "answered" : result.error().message());
  }(runtime_, waited));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (silent.accepted() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(silent.accepted(), 1u);

  runtime_.release_idle_state();
  EXPECT_EQ(check(), "");
  EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout);
  {
    BundleWithoutTestCa without;
    ASSERT_TRUE(without.changed()) << "the test CA is not at the end of " << kSystemBundle;
    silent.hang_up();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(),
              "error sending request for url (" +
                  update_service::url_on_port(update_service::kSilentPort, kManifestPath) + ")");
    // Released as soon as that transfer ended: the next check reads the store afresh.
    EXPECT_EQ(check(), kUnverified);
  }
  runtime_.release_idle_state();
  EXPECT_EQ(check(), "");
}

}  // namespace
