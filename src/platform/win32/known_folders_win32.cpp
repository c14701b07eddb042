#include "platform/known_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
  // The buffer is the caller's to free, also when the call fails.
  std::optional<std::string> folder;
  if (SUCCEEDED(result) && path != nullptr) folder = win32::from_wide(path);
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::string> roaming_app_data_folder() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::string> local_app_data_folder() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace platform
