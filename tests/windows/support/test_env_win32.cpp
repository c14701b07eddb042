// What the test helpers of unit/support/test_env.h need of Windows.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "platform/win32/wide_text.h"
#include "support/test_env.h"
#include "support/win32_test.h"

namespace test_support {

using platform::win32::from_wide;
using platform::win32::to_wide;

std::optional<std::string> env_variable(const std::string& name) {
  const auto value = win32_test::ScopedWideVariable::read(to_wide(name));
  if (!value) return std::nullopt;
  return from_wide(*value);
}

void set_env_variable(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(to_wide(name).c_str(), to_wide(value).c_str());
}

void unset_env_variable(const std::string& name) {
  ::SetEnvironmentVariableW(to_wide(name).c_str(), nullptr);
}

std::string make_temp_folder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = L"nuvro-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++) + L"-" + std::to_wstring(random());
    const std::wstring path = (base / name).wstring();
    if (::CreateDirectoryW(path.c_str(), nullptr)) return from_wide(path);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

int error_number_already_exists() {
  return ERROR_ALREADY_EXISTS;
}
int error_number_missing_folder() {
  return ERROR_PATH_NOT_FOUND;
}
int error_number_folder_in_the_way() {
  return ERROR_ACCESS_DENIED;
}

}  // namespace test_support
