#pragma once
// Helpers of the Windows-only tests: wide variables set directly (a UTF-8 text cannot carry a
// lone surrogate), and a look at a file through the system's own calls.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/win32/wide_text.h"

namespace win32_test {

// Sets (or with nullopt removes) a variable; gives back what it was when destroyed.
class ScopedWideVariable {
 public:
  ScopedWideVariable(std::wstring name, const std::optional<std::wstring>& value)
      : name_(std::move(name)), before_(read(name_)) {
    ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
  }
  ScopedWideVariable(const ScopedWideVariable&) = delete;
  ScopedWideVariable& operator=(const ScopedWideVariable&) = delete;
  ~ScopedWideVariable() {
    ::SetEnvironmentVariableW(name_.c_str(), before_ ? before_->c_str() : nullptr);
  }

  static std::optional<std::wstring> read(const std::wstring& name) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD needed = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (needed == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    std::wstring value(needed, L'\0');
    value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), needed));
    return value;
  }

 private:
  std::wstring name_;
  std::optional<std::wstring> before_;
};

// An open handle of the test's own, closed when it goes out of scope.
class OpenFile {
 public:
  OpenFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition)
      : handle_(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr)),
        error_(::GetLastError()) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
  DWORD error_;
};

// The whole file at a UTF-8 path, or nothing (the C++ library reads narrow paths in the ANSI
// code page, so they go through the wide form here).
inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(std::filesystem::path(platform::win32::to_wide(path)), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Makes a folder (UTF-8 path) the current one; the previous one is current again afterwards.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& path) : previous_(MAX_PATH * 4, L'\0') {
    previous_.resize(
        ::GetCurrentDirectoryW(static_cast<DWORD>(previous_.size()), previous_.data()));
    ok_ = ::SetCurrentDirectoryW(platform::win32::to_wide(path).c_str()) != 0;
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
  ~ScopedCurrentFolder() { ::SetCurrentDirectoryW(previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::wstring previous_;
  bool ok_ = false;
};

// True under Wine, which says so through an export of its ntdll that Windows lacks.
inline bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace win32_test
