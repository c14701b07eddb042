#include "bridge/page_log.h"

#include <string_view>

#include "common/text.h"
#include "config/identity.h"
#include "log/log_writer.h"

namespace bridge {
namespace {

// What the page is told on every build of the till: it was written for the Windows one.
constexpr std::string_view kPlatform = "windows";
constexpr std::string_view kDefaultLevel = "info";

// Each carriage return and line feed becomes one space, so that the page's text cannot start a
// line of its own that looks stamped by the log writer.
void append_on_one_line(std::string& line, std::string_view text) {
  const std::size_t from = line.size();
  line += text;
  for (std::size_t i = from; i < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
}

}  // namespace

nlohmann::json app_version() {
  // A key-sorted object: serialised "platform" first whatever the order of insertion.
  nlohmann::json info = nlohmann::json::object();
  info["version"] = config::kVersion;
  info["platform"] = kPlatform;
  return info;
}

void log_js(std::string level, std::string message) {
  std::string_view trimmed = common::trim_unicode_whitespace(level);
  if (trimmed.empty()) trimmed = kDefaultLevel;
  std::string line = "js [";
  append_on_one_line(line, trimmed);
  line += "]: ";
  append_on_one_line(line, message);
  logging::write_log_line(line);
}

}  // namespace bridge
