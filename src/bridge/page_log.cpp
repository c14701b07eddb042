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
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string line = "js [";
  line += trimmed;
  line += "]: ";
  line += message;
  logging::write_log_line(line);
}

}  // namespace bridge
