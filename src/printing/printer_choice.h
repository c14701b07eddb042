#pragma once
// The printer this terminal prints on: the choice made in this process (the selection), and the
// one saved in printer.json in the configuration folder, which outlives it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "printing/printer_list.h"
#include "shell/app.h"

namespace printing {

inline constexpr std::string_view kPrinterConfigFileName = "printer.json";

struct PrinterConfig {
  std::optional<std::string> last;
};

// Checks the id against a fresh enumeration, saves it and selects it. The answer is the JSON
// text {"name":…,"ok":true}; a failure is the text the page is given.
common::Result<std::string> print_connect(const shell::AppHandle& app, std::string_view id);

const PrinterInfo* find_printer_by_id(const std::vector<PrinterInfo>& list, std::string_view id);
std::optional<std::string> printer_config_path(const shell::AppHandle& app);

// {"last":"<id>"}, compact, the id escaped byte for byte.
std::string printer_config_json(std::string_view id);
// Strict JSON: an object whose one "last" member is null or a string (other members skipped),
// or an array of exactly one such value.
common::Result<PrinterConfig> read_printer_config_json(std::string_view text);
std::string_view describe_printer_config();

// The id chosen in this process, if any.
std::optional<std::string> read_selection();
// The saved id, read afresh from printer.json on every call; nothing on any failure.
std::optional<std::string> read_saved_choice(const shell::AppHandle& app);

// Replaces the selection. print_connect's last step; tests start from a known selection with it.
void replace_selection(std::optional<std::string> id);

}  // namespace printing
