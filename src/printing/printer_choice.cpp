/*
 * Keeps the terminal's printer choice in two places: a mutex-guarded id for this process and
 * printer.json in the app's configuration folder. print_connect checks an id against a fresh
 * print_list, writes the file atomically and only then updates the selection; print_escpos reads
 * the selection first and falls back to read_saved_choice. Reading the file uses outline_json with
 * a callback that looks only at top-level items, accepting an object with at most one last member
 * or an array of one value.
 */
#include "printing/printer_choice.h"

#include <mutex>

#include "common/json_reading.h"
#include "common/json_string.h"
#include "common/text.h"
#include "log/log_writer.h"
#include "platform/file_io.h"
#include "platform/fs.h"

namespace printing {
namespace {

constexpr std::string_view kLogConnect = "print_connect: ";
constexpr std::string_view kNotAvailable = "Esa impresora ya no está disponible.";
constexpr std::string_view kNoConfigFolder = "No hay carpeta de configuración.";
constexpr std::string_view kLastKey = "last";
constexpr std::string_view kPrinterConfigName = "struct PrinterConfig";

// The selected id and the mutex that guards it; read_selection and replace_selection are its only
// readers and writers.
struct Selection {
  std::mutex lock;
  std::optional<std::string> id;
};
// Constant-initialised: no id at process start, before any code runs.
Selection SELECTED_PRINTER;

// The saved id an item of the document gives, null for none; nothing when it gives none of
// either.
std::optional<std::optional<std::string>> saved_id(const common::JsonItem& item) {
  // Three outcomes: null gives an empty id, a decodable string gives that id, anything else gives
  // nothing, which rejects the whole document.
  if (item.kind == common::JsonKind::Null) return std::optional<std::string>();
  if (item.kind != common::JsonKind::String) return std::nullopt;
  auto text = common::json_string_text(item.value, item.value.size());
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::move(*text));
}

std::string connect_reply(std::string_view name) {
  std::string reply = "{\"name\":";
  common::append_json_string(reply, name);
  reply += ",\"ok\":true}";
  return reply;
}

}  // namespace

std::string_view describe_printer_config() {
  return kPrinterConfigName;
}

std::string printer_config_json(std::string_view id) {
  std::string text = "{\"last\":";
  common::append_json_string(text, id);
  text += '}';
  return text;
}

common::Result<PrinterConfig> read_printer_config_json(std::string_view text) {
  // Only what stands directly inside the outermost object or array matters, and only the
  // grammar of the rest: what a skipped member holds is never converted or decoded.
  std::size_t items = 0, lasts = 0;
  // Starts as an empty id, so an object without a last member reads as no choice instead of
  // failing.
  std::optional<std::optional<std::string>> last = std::optional<std::string>();
  auto shape = common::outline_json(text, [&](const common::JsonItem& item) {
    ++items;
    // An unnamed item, as an array element is, counts as a last value.
    const bool is_last =
        item.name.empty() || common::json_string_text(item.name, kLastKey.size()) == kLastKey;
    // A second last member is counted but not read; the count alone makes the document invalid
    // below.
    if (!is_last || ++lasts > 1) return;
    last = saved_id(item);
  });
  // For example {"last":null} and ["a"] are accepted, while {"last":1}, ["a","b"] and a bare
  // string are not.
  const bool read = shape && last && lasts <= 1 &&
                    (shape->kind == common::JsonKind::Object ||
                     (shape->kind == common::JsonKind::Array && items == 1));
  if (!read) return common::fail("invalid document, expected " + std::string(kPrinterConfigName));
  return PrinterConfig{std::move(*last)};
}

const PrinterInfo* find_printer_by_id(const std::vector<PrinterInfo>& list, std::string_view id) {
  for (const auto& entry : list) {
    // Exact byte comparison; when ids repeat, the first entry wins.
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::optional<std::string> printer_config_path(const shell::AppHandle& app) {
  auto folder = app.config_dir();
  // No configuration folder means no path: read_saved_choice then gives nothing, print_connect
  // fails.
  if (!folder) return std::nullopt;
  return platform::path_join(*folder, kPrinterConfigFileName);
}

std::optional<std::string> read_selection() {
  std::lock_guard<std::mutex> hold(SELECTED_PRINTER.lock);
  return SELECTED_PRINTER.id;
}

void replace_selection(std::optional<std::string> id) {
  std::lock_guard<std::mutex> hold(SELECTED_PRINTER.lock);
  SELECTED_PRINTER.id = std::move(id);
}

std::optional<std::string> read_saved_choice(const shell::AppHandle& app) {
  auto path = printer_config_path(app);
  if (!path) return std::nullopt;
  auto text = platform::read_regular_file(*path);
  // A missing, unreadable or non-UTF-8 file all read as no saved choice.
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
  auto config = read_printer_config_json(*text);
  if (!config) return std::nullopt;
  return std::move(config->last);
}

common::Result<std::string> print_connect(const shell::AppHandle& app, std::string_view id) {
  std::string line(kLogConnect);
  line += id;
  logging::write_log_line(line);

  // Enumerates afresh, so the id must still be listed now, not just when the page last asked.
  const auto list = print_list();
  const PrinterInfo* entry = find_printer_by_id(list, id);
  if (entry == nullptr) return common::fail(std::string(kNotAvailable));

  auto path = printer_config_path(app);
  if (!path) return common::fail(std::string(kNoConfigFolder));
  // The folder is the path without the file name, separator kept, e.g. C:\cfg\printer.json gives
  // C:\cfg\.
  const std::string folder = path->substr(0, path->size() - kPrinterConfigFileName.size());
  if (auto made = platform::make_dir_all(folder); !made) {
    return common::fail(made.error());
  }
  // Written beside the old file and renamed over it, so that a failed or cut-short write never
  // costs the terminal the choice it had.
  if (auto saved = platform::replace_file_atomically(*path, printer_config_json(entry->id));
      !saved) {
    return common::fail(saved.error());
  }
  // Selected only after the save succeeded, so a failure leaves both file and selection as they
  // were.
  replace_selection(entry->id);
  // The answer carries the display name, not the id.
  return connect_reply(entry->name);
}

}  // namespace printing
