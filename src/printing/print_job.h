#pragma once
// A receipt job from the page: base64 text decoded and sent unchanged to the terminal's printer.

#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/app.h"

namespace printing {

inline constexpr std::string_view kOkReply = R"({"ok":true})";

// The answer is the JSON text {"ok":true}; a failure is the text the page is given.
common::Result<std::string> print_escpos(const shell::AppHandle& app, std::string_view data);

// True when the id names a print queue: its first eight bytes are "windows:" exactly.
bool names_print_queue(std::string_view id);

}  // namespace printing
