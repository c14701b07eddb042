#include "bridge/dispatcher.h"

#include <string_view>

#include "bridge/page_log.h"
#include "common/text.h"
#include "printing/print_job.h"
#include "printing/printer_choice.h"
#include "printing/printer_list.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "update/update_apply.h"
#include "update/update_commands.h"

namespace bridge {

namespace {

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

void run_app_version(shell::Invoke& call) {
  // The same constant object on every call: serialised once, so a call costs only the copy of
  // its answer's text.
  static const std::string answer = app_version().dump();
  call.responder.resolve_json_text(answer);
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

void run_print_connect(shell::Invoke& call) {
  run_printing(call, "id", printing::print_connect);
}

void run_print_escpos(shell::Invoke& call) {
  run_printing(call, "data", printing::print_escpos);
}

// The application's commands: a new one is a row here and its function above.
constexpr shell::CommandRow kCommands[] = {
    {"app_version", run_app_version},
    {"log_js", run_log_js},
    {"open_devtools", run_open_devtools},
    {"print_connect", run_print_connect},
    {"print_escpos", run_print_escpos},
    {"print_list", run_print_list},
    {"update_apply_now", update::spawn_update_apply_now},
    {"update_check", update::spawn_update_check},
    {"update_status", update::run_update_status},
};

}  // namespace

bool dispatch_command(shell::Invoke& call) {
  return shell::run_command(kCommands, call.command, call);
}

}  // namespace bridge
