/*
 * Applies an update on request. apply_update takes a process-wide guard so that only one apply
 * runs at a time, marks the status as downloading, and refuses while an earlier watchdog still
 * runs. download_and_hand_over checks again, downloads the installer and passes it to
 * launch_update_watchdog; an exit thread then ends the app so the watchdog can install. After the
 * guard is taken, each failure goes through fail_apply, which logs it, records it and releases the
 * guard.
 */
#include "update/update_apply.h"

#include <exception>
#include <optional>
#include <span>
#include <string>

#include "log/log_writer.h"
#include "platform/thread.h"
#include "shell/updater/updater.h"
#include "update/update_commands.h"
#include "update/watchdog.h"
#include "update/watchdog_script.h"

namespace update {

// Shared by every apply in the process unless ApplyOptions names another guard.
constinit ApplyGuard APPLY_GUARD;

namespace {

constexpr std::string_view kDownloadingPrefix = "descargando actualizacion ";
constexpr std::string_view kReadyPrefix = "actualizacion ";
constexpr std::string_view kReadySuffix = " lista; reiniciando con vigilante";
constexpr std::string_view kFailedPrefix = "actualizacion fallida: ";
constexpr std::string_view kOkReply = R"({"ok":true})";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The guard is released last, after the failure is logged and recorded, so a new apply's
// mark_update_downloading cannot be overwritten by this failure's record.
common::Unexpected<std::string> fail_apply(std::string text, ApplyGuard& guard,
                                           UpdateStateStore& store) {
  logging::write_log_line(std::string(kFailedPrefix) + text);
  record_apply_failed(text, store);
  guard.running = false;
  return common::fail(std::move(text));
}

// The download and the hand-over; the updater, the release and the installer bytes are gone
// when this returns.
shell::Task<common::Result<std::string>> download_and_hand_over(const shell::AppHandle& app,
                                                                const ApplyOptions& options) {
  auto updater = shell::updater::Updater::for_app(app);
  if (!updater) co_return common::fail(std::move(updater).error());
  auto checked = co_await updater->check(app.runtime());
  if (!checked) co_return common::fail(std::move(checked).error());
  if (!checked->has_value()) co_return common::fail(std::string(kAlreadyLatest));
  // The version is copied first because the release is moved into the download.
  shell::updater::Update release = std::move(**checked);
  std::string version = release.version;

  logging::write_log_line(std::string(kDownloadingPrefix) + version);
  auto installer = co_await shell::updater::download_update(*updater, std::move(release),
                                                            app.runtime(), options.limits);
  if (!installer) co_return common::fail(std::move(installer).error());
  auto handed_over = launch_update_watchdog(app, bytes_of(*installer), watchdog_script());
  if (!handed_over) co_return common::fail(std::move(handed_over).error());
  co_return version;
}

}  // namespace

shell::Task<common::Result<void>> apply_update(const shell::AppHandle& app, ApplyOptions options,
                                               UpdateStateStore& store) {
  ApplyGuard& guard = *options.guard;
  // exchange returns the earlier value: true means another apply holds the guard, and this call
  // leaves the guard, the log and the status untouched.
  if (guard.running.exchange(true)) co_return common::fail(std::string(kApplyAlreadyRunning));
  mark_update_downloading(store);
  // Before anything is downloaded; the hand-over asks again.
  if (const auto data_dir = app.local_data_dir(); data_dir && earlier_watchdog_runs(*data_dir)) {
    co_return fail_apply(std::string(kWatchdogStillRuns), guard, store);
  }

  auto version = co_await download_and_hand_over(app, options);
  if (!version) co_return fail_apply(std::move(version).error(), guard, store);
  logging::write_log_line(std::string(kReadyPrefix) + *version + std::string(kReadySuffix));

  // An empty start_exit_thread falls back to platform::spawn_detached.
  auto start = options.start_exit_thread ? options.start_exit_thread : platform::spawn_detached;
  // The watchdog already waits for this process to end; without an exit thread it goes on
  // waiting, and installs once the till is closed (or after its last check, regardless).
  auto started = start([exit_app = app] { exit_after_delay(exit_app); });
  if (!started) {
    co_return fail_apply(std::string(kExitThreadFailedPrefix) + started.error(), guard, store);
  }
  // On success the guard is not released, so no second apply starts while this process waits to
  // exit.
  co_return common::Result<void>{};
}

namespace {

shell::Task<void> update_apply_task(shell::Invoke call) {
  try {
    std::optional<shell::AppHandle> app(shell::take_app(call));
    auto applied = co_await apply_update(*app);
    // The handle is dropped before the page is answered.
    app.reset();
    if (!applied) {
      call.responder.reject(applied.error());
    } else {
      call.responder.resolve_json_text(std::string(kOkReply));
    }
  } catch (const std::exception& fault) {
    call.responder.reject(std::string(fault.what()));
  }
}

}  // namespace

void spawn_update_apply_now(shell::Invoke& call) {
  spawn_update_task(call, update_apply_task);
}

}  // namespace update
