#pragma once
// A Win32 file handle closed when it goes out of scope, and a whole-buffer write, for the win32
// file facilities.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/system_error.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform::win32 {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { (void)close(); }

  void reset(HANDLE handle) {
    (void)close();
    handle_ = handle;
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // False, with the thread's last error set, when closing fails.
  bool close() {
    if (!valid()) return true;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

inline HANDLE create_file(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                          SECURITY_ATTRIBUTES* security = nullptr) {
  return ::CreateFileW(to_wide(path).c_str(), access, share, security, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry at the path itself, not what a link or junction there points to: its attributes then
// say whether it is one (refuse_link_or_folder).
inline HANDLE open_entry_itself(const std::string& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(to_wide(path).c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Fails when the open entry is a link, a junction or a folder.
inline common::Result<void> refuse_link_or_folder(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return common::fail(last_error_text());
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return common::fail(system_error_text(ERROR_INVALID_PARAMETER));
  }
  return {};
}

// The system error text of the failing call, or kWriteZeroText for a call that wrote nothing.
inline common::Result<void> write_all(HANDLE file, const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, at, chunk, &written, nullptr)) return common::fail(last_error_text());
    if (written == 0) return common::fail(std::string(kWriteZeroText));
    at += written;
    size -= written;
  }
  return {};
}

}  // namespace platform::win32
