#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "test_env.h"

namespace test_support {

std::optional<std::string> env_variable(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_env_variable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env_variable(const std::string& name) {
  ::unsetenv(name.c_str());
}

std::string make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvro-test-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

int error_number_already_exists() {
  return EEXIST;
}
int error_number_missing_folder() {
  return ENOENT;
}
int error_number_folder_in_the_way() {
  return EISDIR;
}

}  // namespace test_support
