// One check after another against the real update service: what each outcome leaves in the
// update status and in the log, from the start of the process on.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/headless_app.h"
#include "support/log_lines.h"
#include "support/test_env.h"
#include "update/update_check.h"
#include "update_service.h"

namespace {

using update_service::Answer;

// The same path is set as the updater's only endpoint and is the one the service is told how to
// answer.
constexpr const char* kManifestPath = "/docs/pos/latest.json";

TEST(CheckForUpdateAgainstTheService, EachOutcomeLeavesItsStatusAndOneLogLine) {
  auto service = update_service::Service::start();
  ASSERT_NE(service, nullptr);
  test_support::TempDir local_app_data;
  test_support::ScopedEnv env;
  env.set("LOCALAPPDATA", local_app_data.path());
  testing_support::HeadlessApp app(
      "https://nuvro.example/restaurant-pos", [](shell::AppContext& context) {
        // The endpoint is set in the configuration before the app is built, so every check goes to
        // the local service.
        context.config.plugins["updater"]["endpoints"] = {update_service::url(kManifestPath)};
      });
  const shell::AppHandle handle = app.app().handle();
  // One store serves every step, so each check starts from the status the previous one left.
  update::UpdateStateStore store;

  const std::string kNoValidRelease = "Could not fetch a valid release JSON from the remote";
  struct Step {
    const char* what;
    Answer answer;
    bool available;
    std::optional<std::string> version, notes, error;
    std::string line;
  };
  // The steps run in order and depend on one another. The 500 step still expects 1.3.0 and
  // "Mejoras" from the step before, with the error added. "1.2.5-beta.1" is expected to clear the
  // offer, and "1.2.5+build.2" is expected to count as newer than 1.2.5.
  const Step steps[] = {
      {"first run, nothing newer", Answer{204}, false, {}, {}, {}, "sin actualizaciones al abrir"},
      {"a newer release with notes",
       Answer{200, update_service::flat_manifest("v1.3.0", "\"Mejoras\"")},
       true,
       "1.3.0",
       "Mejoras",
       {},
       "actualizacion disponible: 1.3.0"},
      {"a failure keeps the offer", Answer{500}, true, "1.3.0", "Mejoras", kNoValidRelease,
       "comprobacion fallida: " + kNoValidRelease},
      {"success after failure, no notes",
       Answer{200, update_service::flat_manifest("1.4.0", nullptr)},
       true,
       "1.4.0",
       {},
       {},
       "actualizacion disponible: 1.4.0"},
      {"empty notes stay empty",
       Answer{200, update_service::flat_manifest("1.4.0", "\"\"")},
       true,
       "1.4.0",
       "",
       {},
       "actualizacion disponible: 1.4.0"},
      {"build metadata ranks higher",
       Answer{200, update_service::flat_manifest("1.2.5+build.2", "null")},
       true,
       "1.2.5+build.2",
       {},
       {},
       "actualizacion disponible: 1.2.5+build.2"},
      {"nothing newer clears the offer",
       Answer{200, update_service::flat_manifest("1.2.5-beta.1", "\"x\"")},
       false,
       {},
       {},
       {},
       "sin actualizaciones al abrir"},
      {"a failure after nothing found",
       Answer{200, "<html></html>", "text/html"},
       false,
       {},
       {},
       "error decoding response body for url (" + update_service::url(kManifestPath) + ")",
       "comprobacion fallida: error decoding response body for url (" +
           update_service::url(kManifestPath) + ")"},
  };
  // The log is compared whole after each step, so each check must add exactly one line, in step
  // order.
  std::vector<std::string> lines;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The answer is set before the check, so this step's check gets this step's reply.
    service->answer(kManifestPath, step.answer);
    const update::UpdateStatus status =
        handle.runtime().block_on(update::check_for_update(handle, store));
    // The running version is expected to stay 1.2.5 whatever the service answers.
    EXPECT_EQ(status.current_version, "1.2.5");
    EXPECT_EQ(status.available, step.available);
    EXPECT_EQ(status.version, step.version);
    EXPECT_EQ(status.notes, step.notes);
    EXPECT_FALSE(status.checking);
    EXPECT_FALSE(status.downloading);
    EXPECT_EQ(status.error, step.error);
    lines.push_back(step.line);
    EXPECT_EQ(test_support::log_texts(local_app_data), lines);
  }
}

}  // namespace
