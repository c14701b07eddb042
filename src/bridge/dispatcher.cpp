#include "bridge/dispatcher.h"

#include <string_view>

#include "bridge/page_log.h"
#include "common/text.h"
#include "printing/print_job.h"
#include "printing/printer_choice.h"
#include "printing/printer_list.h"
#include "shell/app.h"
#include "update/update_apply.h"
#include "update/update_commands.h"

namespace bridge {

namespace {

enum class Command {
  None,
  AppVersion,
  LogJs,
  OpenDevtools,
  UpdateStatus,
  UpdateCheck,
  UpdateApplyNow,
  PrintList,
  PrintConnect,
  PrintEscpos
};

// The length alone turns most names away; at most a few fixed-width comparisons follow.
Command match(std::string_view name) {
  switch (name.size()) {
    case 6:
      if (name == "log_js") return Command::LogJs;
      break;
    case 10:
      if (name == "print_list") return Command::PrintList;
      break;
    case 11:
      if (name == "app_version") return Command::AppVersion;
      break;
    case 12:
      if (name == "update_check") return Command::UpdateCheck;
      if (name == "print_escpos") return Command::PrintEscpos;
      break;
    case 13:
      if (name == "open_devtools") return Command::OpenDevtools;
      if (name == "update_status") return Command::UpdateStatus;
      if (name == "print_connect") return Command::PrintConnect;
      break;
    case 16:
      if (name == "update_apply_now") return Command::UpdateApplyNow;
      break;
    default:
      break;
  }
  return Command::None;
}

void run_log_js(shell::Invoke& call) {
  auto level = shell::take_string_arg(call, "level");
  if (!level) return call.responder.reject(level.error());
  auto message = shell::take_string_arg(call, "message");
  if (!message) return call.responder.reject(message.error());
  log_js(std::move(level.value()), std::move(message.value()));
  call.responder.resolve(nullptr);
}

void run_open_devtools(shell::Invoke& call) {
  auto window = shell::take_window(call);
  if (!window) return call.responder.reject(window.error());
  (void)window->open_devtools();  // a failure to open is neither answered nor logged
  call.responder.resolve(nullptr);
}

// The printing bodies run inline: the page's window waits for the printer, as the till's users
// expect of a receipt. The page's argument comes exactly as sent; the application handle comes
// from the shell, never from the page.
template <class Body>
void run_printing(shell::Invoke& call, std::string_view key, Body body) {
  auto argument = shell::take_string_arg(call, key);
  if (!argument) return call.responder.reject(argument.error());
  auto answer = body(shell::take_app(call), argument.value());
  // A failure text can carry what a device or a child process wrote; the answer must be JSON.
  if (!answer) return call.responder.reject(nlohmann::json(common::to_valid_utf8(answer.error())));
  call.responder.resolve_json_text(std::move(answer).value());
}

void run_print_list(shell::Invoke& call) {
  std::string answer;
  printing::write_printer_list_json(printing::print_list(), answer);
  call.responder.resolve_json_text(std::move(answer));
}

}  // namespace

bool dispatch_command(shell::Invoke& call) {
  switch (match(call.command)) {
    case Command::AppVersion: {
      // The same constant object on every call: serialised once, so a call costs only the
      // copy of its answer's text.
      static const std::string answer = app_version().dump();
      call.responder.resolve_json_text(answer);
      return true;
    }
    case Command::LogJs:
      run_log_js(call);
      return true;
    case Command::OpenDevtools:
      run_open_devtools(call);
      return true;
    case Command::UpdateStatus:
      update::run_update_status(call);
      return true;
    case Command::UpdateCheck:
      update::spawn_update_check(call);
      return true;
    case Command::UpdateApplyNow:
      update::spawn_update_apply_now(call);
      return true;
    case Command::PrintList:
      run_print_list(call);
      return true;
    case Command::PrintConnect:
      run_printing(call, "id", printing::print_connect);
      return true;
    case Command::PrintEscpos:
      run_printing(call, "data", printing::print_escpos);
      return true;
    case Command::None:
      break;
  }
  return false;
}

}  // namespace bridge
