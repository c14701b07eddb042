#pragma once
// What the shell's built-in modules share: one entry point per module that carries out commands,
// the window a command is about, and the way an answer reaches the page.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/command_table.h"
#include "shell/ipc.h"

namespace shell {

// Our shell's own version; the application module reports it as the framework version.
inline constexpr std::string_view kTillVersion = "1.0.0";

// The commands each module carries out, by the name after "|".
std::span<const CommandRow> app_module();
std::span<const CommandRow> event_module();
std::span<const CommandRow> path_module();
std::span<const CommandRow> resources_module();
std::span<const CommandRow> webview_module();
std::span<const CommandRow> window_module();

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

// Arguments, with the shell's rejection texts. Each first requires the arguments to be a JSON
// object (or nothing).
common::Result<std::string, std::string> string_arg(const Invoke& call, std::string_view key);
// Nothing when the key is absent.
common::Result<std::optional<std::string>, std::string> optional_string_arg(const Invoke& call,
                                                                            std::string_view key);
// A whole number from 0 to 2^53 - 1, what a page's number holds exactly.
common::Result<std::uint64_t, std::string> id_arg(const Invoke& call, std::string_view key);
// A list of strings.
common::Result<std::vector<std::string>, std::string> strings_arg(const Invoke& call,
                                                                  std::string_view key);
// The value under `key`, null when absent.
common::Result<nlohmann::json, std::string> any_arg(const Invoke& call, std::string_view key);

// The event module's listen, which the application module's listener registration shares:
// arguments "event" and "handler"; answers the listener's id.
ModuleAnswer listen_for_event(const Invoke& call);
// Removes the listener of "event" that the argument `id_key` names; null also when it was gone.
ModuleAnswer stop_listening(const Invoke& call, std::string_view id_key);

nlohmann::ordered_json position_json(const Position& position);
nlohmann::ordered_json size_json(const Size& size);

}  // namespace shell
