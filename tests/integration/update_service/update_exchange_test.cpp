// The updater's check against a real HTTPS update service with a test CA: what it sends, how it
// reads every kind of answer, and that checks waiting on a silent service hold no thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/runtime/http.h"
#include "shell/runtime/runtime.h"
#include "shell/semver.h"
#include "shell/updater/updater.h"
#include "support/test_env.h"
#include "update_service.h"

namespace {

using namespace std::chrono_literals;
using shell::AsyncRuntime;
using shell::updater::Update;
using shell::updater::Updater;
using shell::updater::UpdaterConfig;
using update_service::Answer;
using update_service::url;

constexpr const char* kManifestPath = "/docs/pos/latest.json";

shell::SemVer running_version() {
  return shell::parse_semver("1.2.5").value();
}

using CheckResult = common::Result<std::optional<Update>>;

CheckResult check(std::vector<std::string> endpoints) {
  auto updater = Updater::create(UpdaterConfig{std::move(endpoints), ""}, running_version());
  EXPECT_TRUE(updater) << updater.error();
  if (!updater) return common::fail(updater.error());
  return AsyncRuntime::shared().block_on(updater->check());
}

std::string failure_of(const CheckResult& result) {
  if (result) return "(no failure)";
  return result.error();
}

class UpdateExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = update_service::Service::start();
    ASSERT_NE(service_, nullptr);
  }
  std::unique_ptr<update_service::Service> service_;
};

TEST_F(UpdateExchangeTest, NoContentMeansNoNewerRelease) {
  service_->answer(kManifestPath, Answer{204, "ignored", "text/plain"});
  auto result = check({url(kManifestPath)});
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->has_value());
}

TEST_F(UpdateExchangeTest, ANewerReleaseIsOfferedWithItsNotesAsGiven) {
  struct Case {
    const char* notes_json;
    std::optional<std::string> notes;
  };
  const Case cases[] = {
      {"\"Mejoras\"", "Mejoras"},
      {nullptr, std::nullopt},
      {"null", std::nullopt},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes_json ? c.notes_json : "(absent)");
    service_->answer(kManifestPath,
                     Answer{200, update_service::flat_manifest("1.3.0", c.notes_json)});
    auto result = check({url(kManifestPath)});
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->has_value());
    const Update& update = **result;
    EXPECT_EQ(update.version, "1.3.0");
    EXPECT_EQ(update.notes, c.notes);
    EXPECT_EQ(update.download_url, "https://nuvro.example/files/setup.exe");
    EXPECT_EQ(update.signature, "c2lnbmF0dXJl");
    EXPECT_TRUE(update.pub_date.has_value());
  }
}

TEST_F(UpdateExchangeTest, OnlyAStrictlyNewerVersionIsOffered) {
  struct Case {
    const char* version;
    std::optional<std::string> offered;
  };
  const Case cases[] = {
      {"1.2.5", std::nullopt},
      {"1.2.4", std::nullopt},
      {"1.2.5-beta.1", std::nullopt},
      {"1.2.5+build.2", "1.2.5+build.2"},
      {"v1.3.0", "1.3.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Per-platform form with no entry for this build: a version that is not newer never gets
    // as far as the platform keys.
    const std::string manifest =
        c.offered ? update_service::flat_manifest(c.version)
                  : std::string("{\"version\":\"") + c.version + "\",\"platforms\":{}}";
    service_->answer(kManifestPath, Answer{200, manifest});
    auto result = check({url(kManifestPath)});
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->has_value(), c.offered.has_value());
    if (c.offered) {
      EXPECT_EQ((*result)->version, *c.offered);
    }
  }
}

TEST_F(UpdateExchangeTest, UnsuccessfulStatusesGiveTheNoValidReleaseText) {
  for (const int status : {404, 500, 304}) {
    SCOPED_TRACE(status);
    service_->answer(kManifestPath, Answer{status, status == 304 ? "" : "{\"version\":\"9.0.0\"}"});
    EXPECT_EQ(failure_of(check({url(kManifestPath)})),
              "Could not fetch a valid release JSON from the remote");
  }
}

TEST_F(UpdateExchangeTest, ABodyThatIsNotJsonIsADecodingFailure) {
  const std::string manifest =
      R"({"version":"9.0.0","url":"https://nuvro.example/setup.exe","signature":"s"})";
  const std::string bodies[] = {
      "<!doctype html><html><body>Hola</body></html>",
      "",
      // The whole body is the document: a NUL does not end it, and it has no byte-order mark.
      manifest + std::string("\0", 1),
      manifest + std::string("\0{\"x\":1}", 8),
      "\xEF\xBB\xBF" + manifest,
      // Nested deeper than any manifest needs, in a member the reader would ignore.
      R"({"version":"9.0.0","url":"https://nuvro.example/setup.exe","signature":"s","x":)" +
          std::string(200000, '[') + std::string(200000, ']') + "}",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 100));
    service_->answer(kManifestPath, Answer{200, body, "text/html"});
    EXPECT_EQ(failure_of(check({url(kManifestPath)})),
              "error decoding response body for url (" + url(kManifestPath) + ")");
  }
}

TEST_F(UpdateExchangeTest, AManifestThatCannotBeReadGivesTheReadersText) {
  service_->answer(kManifestPath, Answer{200, "{\"notes\":\"x\"}"});
  EXPECT_EQ(failure_of(check({url(kManifestPath)})), "missing field `version`");
}

TEST_F(UpdateExchangeTest, ARefusedConnectionIsASendingFailureWithTheAddress) {
  const std::string refused = update_service::url_on_port(update_service::kRefusingPort, "/x?a=1");
  EXPECT_EQ(failure_of(check({refused})), "error sending request for url (" + refused + ")");
}

// The check trusts the system's store alone: a service for the right name whose certificate no
// trusted CA signed never sees the request.
TEST_F(UpdateExchangeTest, AServiceWithAnUntrustedCertificateIsNeverAsked) {
  auto untrusted = update_service::Service::start(update_service::kUntrustedPort,
                                                  update_service::Service::Certificate::kUntrusted);
  ASSERT_NE(untrusted, nullptr);
  untrusted->answer(kManifestPath,
                    Answer{200, update_service::flat_manifest("1.3.0", "\"Mejoras\"")});
  const std::string address =
      update_service::url_on_port(update_service::kUntrustedPort, kManifestPath);
  EXPECT_EQ(failure_of(check({address})), "error sending request for url (" + address + ")");
  EXPECT_EQ(untrusted->seen().size(), 0u);
}

TEST_F(UpdateExchangeTest, TenRedirectsAreFollowedAndTheEleventhIsAFailure) {
  service_->answer("/redirect/0", Answer{204, ""});
  auto followed = check({url("/redirect/10")});
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_FALSE(followed->has_value());

  EXPECT_EQ(failure_of(check({url("/redirect/11")})),
            "error following redirect for url (" + url("/redirect/11") + ")");
}

// Only 301, 302, 303, 307 and 308 send the request on, to their Location read against the address
// that gave them; any other 3xx, and a redirect whose Location is empty, is an answer outside
// 200–299.
TEST_F(UpdateExchangeTest, OnlyTheFiveRedirectStatusesAreFollowed) {
  service_->answer("/none.json", Answer{204, ""});
  service_->answer("/docs/pos/none.json", Answer{204, ""});
  const struct {
    int status;
    std::string location;
    bool followed;
  } cases[] = {
      {301, "/none.json", true},  {302, "none.json", true},   {303, url("/none.json"), true},
      {307, "/none.json", true},  {308, "/none.json", true},  {300, "/none.json", false},
      {305, "/none.json", false}, {306, "/none.json", false}, {302, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " to \"" + c.location + "\"");
    Answer redirect{c.status, ""};
    redirect.headers = {{"Location", c.location}};
    service_->answer(kManifestPath, redirect);
    const auto result = check({url(kManifestPath)});
    if (c.followed) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_FALSE(result->has_value());
    } else {
      EXPECT_EQ(failure_of(result), "Could not fetch a valid release JSON from the remote");
    }
  }
}

TEST_F(UpdateExchangeTest, AfterARedirectTheDecodingFailureNamesTheAnswersAddress) {
  Answer redirect{302, ""};
  redirect.headers = {{"Location", "/pages/hola.html?x=1"}};
  service_->answer(kManifestPath, redirect);
  service_->answer("/pages/hola.html", Answer{200, "<html>Hola</html>", "text/html"});
  EXPECT_EQ(failure_of(check({url(kManifestPath)})),
            "error decoding response body for url (" + url("/pages/hola.html?x=1") + ")");
}

TEST_F(UpdateExchangeTest, TwoEndpoints) {
  const std::string refused =
      update_service::url_on_port(update_service::kRefusingPort, kManifestPath);
  const std::string refused_text = "error sending request for url (" + refused + ")";

  service_->answer("/good.json",
                   Answer{200, update_service::flat_manifest("1.3.0", "\"Mejoras\"")});
  auto second_good = check({refused, url("/good.json")});
  ASSERT_TRUE(second_good) << second_good.error();
  ASSERT_TRUE(second_good->has_value());
  EXPECT_EQ((*second_good)->version, "1.3.0");

  service_->answer("/broken.json", Answer{500, "{}"});
  EXPECT_EQ(failure_of(check({refused, url("/broken.json")})), refused_text);

  service_->answer("/none.json", Answer{204, ""});
  const auto asked_before = service_->count("/good.json");
  auto first_none = check({url("/none.json"), url("/good.json")});
  ASSERT_TRUE(first_none) << first_none.error();
  EXPECT_FALSE(first_none->has_value());
  EXPECT_EQ(service_->count("/good.json"), asked_before);
}

TEST_F(UpdateExchangeTest, TheRequestCarriesExactlyItsTwoHeaderLines) {
  service_->answer(kManifestPath, Answer{204, ""});
  ASSERT_TRUE(check({url(kManifestPath)}));
  const auto seen = service_->seen();
  ASSERT_EQ(seen.size(), 1u);
  auto headers = seen[0].headers;
  std::sort(headers.begin(), headers.end());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Accept", "application/json"},
      {"Host", "nuvro.example"},
      {"User-Agent", Updater::user_agent()},
  };
  EXPECT_EQ(headers, expected);
  EXPECT_EQ(Updater::user_agent().find('/') != std::string::npos, true);
}

TEST_F(UpdateExchangeTest, TemplateVariablesAreFilledInPathAndQuery) {
  std::string filled = "/";
  filled += update_service::system::target_os() + "/latest.json";
  service_->answer(filled, Answer{204, ""});
  ASSERT_TRUE(check({url("/%7B%7Btarget%7D%7D/latest.json?v={{current_version}}&a={{arch}}")}));
  const auto seen = service_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, filled);
  EXPECT_EQ(seen[0].query, "v=1.2.5&a=x86_64");
}

// The address asked for, and named in a failure, is the URL Standard's serialisation of the
// endpoint: a space in the path is sent percent-encoded, the rest in its canonical form.
TEST_F(UpdateExchangeTest, TheAddressIsAskedForAsTheStandardWritesItBack) {
  service_->answer("/docs/pos/latest 1.json", Answer{204, ""});
  ASSERT_TRUE(check({"HTTPS://Nuvro.Example:443/docs\\pos/./latest 1.json"}));
  const auto seen = service_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/docs/pos/latest 1.json");

  const std::string refused = update_service::url_on_port(update_service::kRefusingPort, "/a b");
  EXPECT_EQ(failure_of(check({refused})),
            "error sending request for url (" +
                update_service::url_on_port(update_service::kRefusingPort, "/a%20b") + ")");
}

// Checks waiting on a service that accepts and never answers hold no thread: with 64 of them
// waiting, a check against a good service and other work of the runtime answer at once.
TEST_F(UpdateExchangeTest, ChecksWaitingOnASilentServiceLeaveEverythingElseAnswering) {
  update_service::SilentPeer silent;
  const std::string never = update_service::url_on_port(update_service::kSilentPort, kManifestPath);
  // Shared: the checks end only when the peer closes their connections.
  auto ended = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 64; ++i) {
    AsyncRuntime::shared().spawn([](std::string endpoint,
                                    std::shared_ptr<std::atomic<int>> done) -> shell::Task<void> {
      auto updater = Updater::create(UpdaterConfig{{std::move(endpoint)}, ""}, running_version());
      if (updater) (void)co_await updater->check();
      ++*done;
    }(never, ended));
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (silent.accepted() < 64 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(silent.accepted(), 64u);

  service_->answer(kManifestPath,
                   Answer{200, update_service::flat_manifest("1.3.0", "\"Mejoras\"")});
  const auto started = std::chrono::steady_clock::now();
  auto good = check({url(kManifestPath)});
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(good->has_value());

  std::promise<bool> spawned_good;
  auto spawned = spawned_good.get_future();
  AsyncRuntime::shared().spawn(
      [](std::string endpoint, std::promise<bool>& out) -> shell::Task<void> {
        auto updater = Updater::create(UpdaterConfig{{std::move(endpoint)}, ""}, running_version());
        auto result = co_await updater->check();
        out.set_value(result && result->has_value());
      }(url(kManifestPath), spawned_good));
  ASSERT_EQ(spawned.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(spawned.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            test_support::at_once_beside_waiting_transfers(1s));

  // The silent checks are still waiting: there is no time limit.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ended->load(), 0);

  // Once the peer gives up they all end, so none is left in flight for the process's own end.
  silent.hang_up();
  const auto hung_up = std::chrono::steady_clock::now() + 10s;
  while (ended->load() < 64 && std::chrono::steady_clock::now() < hung_up) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(ended->load(), 64);
}

// Every connection carries TCP keepalive, so that a check waiting on a peer that has vanished
// ends once its probes go unanswered.
TEST_F(UpdateExchangeTest, AWaitingCheckCarriesTcpKeepalive) {
  update_service::SilentPeer silent;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  AsyncRuntime::shared().spawn(
      [](std::string endpoint, std::shared_ptr<std::atomic<bool>> done) -> shell::Task<void> {
        auto updater = Updater::create(UpdaterConfig{{std::move(endpoint)}, ""}, running_version());
        if (updater) (void)co_await updater->check();
        *done = true;
      }(update_service::url_on_port(update_service::kSilentPort, kManifestPath), ended));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (silent.accepted() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(silent.accepted(), 1u);

  const auto timers = update_service::system::keepalive_timers_to(update_service::kSilentPort);
  if (timers) {
    ASSERT_EQ(timers->size(), 1u);
    ASSERT_TRUE(timers->front().has_value()) << "the connection has no keepalive";
    EXPECT_GT(*timers->front(), 50s);
    EXPECT_LE(*timers->front(), 60s);
  }
  silent.hang_up();
  while (!*ended && std::chrono::steady_clock::now() < deadline + 10s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(*ended);
  if (!timers) GTEST_SKIP() << "this system does not show its connections' timers";
}

// Cases that wait for the network's own bounds, each run by a test of its own so that they wait
// side by side (CMakeLists.txt).
class UpdateExchangeWaitTest : public UpdateExchangeTest {};

// The connection's set-up is bounded, the answer is not: a peer that accepts and never answers
// the TLS handshake is given up with the sending failure, while a service that has finished its
// handshake and takes longer than that bound to answer is still waited for.
TEST_F(UpdateExchangeWaitTest, AConnectionNotSetUpInTimeFailsButASlowAnswerIsWaitedFor) {
  using Clock = std::chrono::steady_clock;
  const auto bound = std::chrono::seconds(shell::kNoProgressSeconds);
  update_service::SilentPeer silent;
  const std::string never = update_service::url_on_port(update_service::kSilentPort, kManifestPath);
  Answer late{200, update_service::flat_manifest("1.3.0", "\"Mejoras\"")};
  late.delay = bound + 10s;
  service_->answer(kManifestPath, late);

  const auto started = Clock::now();
  auto silent_check = std::async(std::launch::async, [&] {
    auto result = check({never});
    return std::make_pair(failure_of(result), Clock::now() - started);
  });
  auto slow = check({url(kManifestPath)});
  const auto slow_took = Clock::now() - started;
  const bool silent_ended = silent_check.wait_for(30s) == std::future_status::ready;
  if (!silent_ended) silent.hang_up();  // or the check would never end
  ASSERT_TRUE(silent_ended) << "the check on the silent peer is still waiting";
  const auto [silent_failure, silent_took] = silent_check.get();

  EXPECT_EQ(silent_failure, "error sending request for url (" + never + ")");
  EXPECT_GE(silent_took, bound);
  EXPECT_LT(silent_took, bound + 15s);
  ASSERT_TRUE(slow) << slow.error();
  ASSERT_TRUE(slow->has_value());
  EXPECT_EQ((*slow)->version, "1.3.0");
  EXPECT_GE(slow_took, late.delay);
}

}  // namespace
