/*
 * Runs one update check in two steps. check_step talks to the updater and reduces its answer to
 * one of three outcomes. log_and_record turns that outcome into one log line and one status
 * change. Because the updater lives only inside check_step, it is gone before the log and the
 * status are written.
 */
#include "update/update_check.h"

#include <string>
#include <variant>

#include "log/log_writer.h"
#include "shell/updater/updater.h"

namespace update {
namespace {

constexpr std::string_view kNoUpdateLine = "sin actualizaciones al abrir";
constexpr std::string_view kAvailablePrefix = "actualizacion disponible: ";
constexpr std::string_view kFailedPrefix = "comprobacion fallida: ";

struct CheckFailed {
  std::string text;
};
struct NoUpdate {};
struct UpdateAvailable {
  std::string version;
  std::optional<std::string> notes;
};
using CheckOutcome = std::variant<CheckFailed, NoUpdate, UpdateAvailable>;

// The updater and the offered release live only here: both are gone before the outcome is
// logged and recorded.
shell::Task<CheckOutcome> check_step(const shell::AppHandle& app) {
  auto updater = shell::updater::Updater::for_app(app);
  if (!updater) co_return CheckFailed{std::move(updater).error()};
  auto checked = co_await updater->check();
  if (!checked) co_return CheckFailed{std::move(checked).error()};
  if (!checked->has_value()) co_return NoUpdate{};
  const shell::updater::Update& offered = **checked;
  // Version and notes are copied out because the offered release dies with the updater when the
  // coroutine ends.
  co_return UpdateAvailable{offered.version, offered.notes};
}

// Each outcome gives exactly one log line and one setter call, and the status copy that the setter
// returns becomes the check's result.
UpdateStatus log_and_record(CheckOutcome outcome, UpdateStateStore& store) {
  if (auto* failed = std::get_if<CheckFailed>(&outcome)) {
    logging::write_log_line(std::string(kFailedPrefix) + failed->text);
    return record_check_failed(std::move(failed->text), store);
  }
  if (auto* available = std::get_if<UpdateAvailable>(&outcome)) {
    logging::write_log_line(std::string(kAvailablePrefix) + available->version);
    return record_update_available(std::move(available->version), std::move(available->notes),
                                   store);
  }
  logging::write_log_line(kNoUpdateLine);
  return record_no_update(store);
}

}  // namespace

shell::Task<UpdateStatus> check_for_update(const shell::AppHandle& app, UpdateStateStore& store) {
  mark_update_checking(store);
  CheckOutcome outcome = co_await check_step(app);
  co_return log_and_record(std::move(outcome), store);
}

}  // namespace update
