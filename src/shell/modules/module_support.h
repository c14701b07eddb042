#pragma once
// What the shell's built-in modules share: one entry point per module that carries out commands,
// the window a command is about, and the way an answer reaches the page.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/ipc.h"

namespace shell {

// Our shell's own version; the application module reports it as the framework version.
inline constexpr std::string_view kTillVersion = "1.0.0";

// Each gives false for a command the module does not carry out, leaving the call unanswered.
bool run_app_module(Invoke& call, std::string_view command);
bool run_window_module(Invoke& call, std::string_view command);
bool run_webview_module(Invoke& call, std::string_view command);

// Answers keep the key order they are built in, so they are sent as ready text.
using ModuleAnswer = common::Result<nlohmann::ordered_json, std::string>;
void settle(const Invoke& call, const ModuleAnswer& answer);

// The window a command is about: the one its optional string argument "label" names, else the
// window of the calling web view. `noun` ("window", "webview") names what the label stands for in
// the not-found text; each window of our hosts holds one web view under the window's own label.
common::Result<Window, std::string> target_window(const Invoke& call, std::string_view noun);

// `answer(window, state)` for the target window, or why there is none.
template <class Answer>
ModuleAnswer about_target(const Invoke& call, std::string_view noun, Answer&& answer) {
  auto window = target_window(call, noun);
  if (!window) return common::pass_error(window);
  auto state = window->state();
  // The window went away between finding it and asking it.
  if (!state) return common::fail(std::string(noun) + " `" + window->label() + "` not found");
  return answer(window.value(), *state);
}

nlohmann::ordered_json position_json(const Position& position);
nlohmann::ordered_json size_json(const Size& size);

}  // namespace shell
