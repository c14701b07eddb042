#include "platform/env.h"

#include <cerrno>
#include <cstdlib>

#include "platform/known_folders.h"
#include "platform/system_error.h"

namespace platform {

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

common::Result<void> set_env(const char* name, const std::string& value) {
  // setenv would silently keep only the part before a NUL: refuse rather than set another value.
  if (value.find('\0') != std::string::npos) return common::fail(system_error_text(EINVAL));
  if (::setenv(name, value.c_str(), 1) != 0) return common::fail(system_error_text(errno));
  return {};
}

std::optional<std::string> local_app_data() {
  if (auto value = get_env("LOCALAPPDATA")) return value;
  return local_app_data_folder();
}

}  // namespace platform
