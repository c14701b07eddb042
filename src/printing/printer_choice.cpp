#include "printing/printer_choice.h"

#include <mutex>

#include <nlohmann/json.hpp>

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
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Selection {
  std::mutex lock;
  std::optional<std::string> id;
};
// Constant-initialised: no id at process start, before any code runs.
Selection SELECTED_PRINTER;

// Reads a PrinterConfig as the parser goes, without building the document: only what stands
// directly inside the outermost object or array matters.
class ConfigReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(Kind::Null, nullptr); }
  bool boolean(bool) override { return value(Kind::Other, nullptr); }
  bool number_integer(number_integer_t) override { return value(Kind::Other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::Other, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return value(Kind::Other, nullptr);
  }
  bool string(string_t& text) override { return value(Kind::String, &text); }
  bool binary(binary_t&) override { return value(Kind::Other, nullptr); }
  bool start_object(std::size_t) override { return open(Root::Object); }
  bool start_array(std::size_t) override { return open(Root::Array); }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (name != kLastKey) return true;
    if (seen_last_) return false;  // a second "last", whatever either holds
    seen_last_ = true;
    last_is_next_ = true;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return depth_ != 0 || elements_ == 1;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<std::string> last;

 private:
  enum class Kind { Null, String, Other };
  enum class Root { None, Object, Array };

  bool open(Root kind) {
    if (depth_ == 0) {
      root_ = kind;
    } else if (!value(Kind::Other, nullptr)) {
      return false;
    }
    ++depth_;
    return true;
  }

  // A value, or the start of a nested container.
  bool value(Kind kind, std::string* text) {
    if (depth_ == 0) return false;  // a document that is a bare value
    if (depth_ != 1) return true;
    bool taken = false;
    if (root_ == Root::Array) {
      taken = ++elements_ == 1;
      if (!taken) return false;
    } else if (last_is_next_) {
      taken = true;
      last_is_next_ = false;
    }
    if (!taken) return true;
    if (kind == Kind::Other) return false;
    if (kind == Kind::String) last = std::move(*text);
    return true;
  }

  int depth_ = 0;
  Root root_ = Root::None;
  std::size_t elements_ = 0;
  bool seen_last_ = false;
  bool last_is_next_ = false;
};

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
  // The parser would skip a byte-order mark; the document's format has none.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return common::fail("expected " + std::string(kPrinterConfigName) +
                        ", found a byte-order mark");
  }
  ConfigReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, true, false);
  } catch (...) {
    ok = false;
  }
  if (!ok) return common::fail("invalid document, expected " + std::string(kPrinterConfigName));
  return PrinterConfig{std::move(reader.last)};
}

const PrinterInfo* find_printer_by_id(const std::vector<PrinterInfo>& list, std::string_view id) {
  for (const auto& entry : list) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::optional<std::string> printer_config_path(const shell::AppHandle& app) {
  auto folder = app.config_dir();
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
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
  auto config = read_printer_config_json(*text);
  if (!config) return std::nullopt;
  return std::move(config->last);
}

common::Result<std::string> print_connect(const shell::AppHandle& app, std::string_view id) {
  std::string line(kLogConnect);
  line += id;
  logging::write_log_line(line);

  const auto list = print_list();
  const PrinterInfo* entry = find_printer_by_id(list, id);
  if (entry == nullptr) return common::fail(std::string(kNotAvailable));

  auto path = printer_config_path(app);
  if (!path) return common::fail(std::string(kNoConfigFolder));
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
  replace_selection(entry->id);
  return connect_reply(entry->name);
}

}  // namespace printing
