#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "platform/fs.h"
#include "platform/system_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {

using win32::FileHandle;

namespace {

// At most `limit` bytes of a file on disk; a longer one is refused with ERROR_FILE_TOO_LARGE,
// unread past that.
common::Result<std::string> read_from(const FileHandle& file, std::size_t limit) {
  if (!file.valid()) return common::fail(win32::last_error_text());
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return common::fail(system_error_text(ERROR_INVALID_PARAMETER));
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
    const std::size_t room = limit - std::min(limit, content.size()) + 1;
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(std::min(sizeof buffer, room)), &got,
                    nullptr)) {
      return common::fail(win32::last_error_text());
    }
    if (got == 0) break;
    content.append(buffer, got);
    if (content.size() > limit) return common::fail(system_error_text(ERROR_FILE_TOO_LARGE));
  }
  return content;
}

}  // namespace

common::Result<std::string> read_regular_file(const std::string& path) {
  // A folder cannot be opened this way (no backup semantics): it fails with the system's text.
  const FileHandle file(win32::create_file(path, GENERIC_READ, win32::kShareAll, OPEN_EXISTING));
  return read_from(file, std::numeric_limits<std::size_t>::max() - 1);
}

common::Result<std::string> read_small_regular_file(const std::string& path, std::size_t limit) {
  const FileHandle file(win32::open_entry_itself(path, GENERIC_READ, OPEN_EXISTING));
  if (file.valid()) {
    if (auto plain = win32::refuse_link_or_folder(file.get()); !plain) {
      return common::fail(std::move(plain).error());
    }
  }
  return read_from(file, limit);
}

namespace {

// Removes the new file unless it was moved into place.
struct PendingFile {
  std::string path;
  bool placed = false;
  ~PendingFile() {
    if (!placed && !path.empty()) ::DeleteFileW(win32::to_wide(path).c_str());
  }
};

// Gives the file at `path` what `fill` writes to a new file beside it in the same folder, so
// that at every moment the file holds either its previous content or the new one whole. The new
// file is removed when anything fails.
template <typename Fill>
common::Result<void> replace_with(const std::string& path, Fill&& fill) {
  static std::atomic<unsigned> counter{0};
  const auto cut = path.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);

  PendingFile pending;
  FileHandle file(INVALID_HANDLE_VALUE);
  for (int attempt = 0; !file.valid(); ++attempt) {
    // Unique: two processes replacing the same file never share a new file.
    pending.path =
        path_join(folder, "." + name + ".new-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(counter++));
    file.reset(win32::create_file(pending.path, GENERIC_WRITE, 0, CREATE_NEW));
    if (file.valid()) break;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt >= 100) {
      pending.path.clear();  // not ours: nothing to remove
      return common::fail(system_error_text(static_cast<int>(error)));
    }
  }
  if (auto filled = fill(file.get()); !filled) return filled;
  if (!::FlushFileBuffers(file.get())) return common::fail(win32::last_error_text());
  if (!file.close()) return common::fail(win32::last_error_text());
  // Write-through: the move itself is on the disk when the call returns.
  if (!::MoveFileExW(win32::to_wide(pending.path).c_str(), win32::to_wide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return common::fail(win32::last_error_text());
  }
  pending.placed = true;
  return {};
}

// Every byte from `from` to `to`, a buffer at a time: an executable is never held in memory.
common::Result<void> copy_bytes(HANDLE from, HANDLE to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return common::fail(win32::last_error_text());
    }
    if (got == 0) return {};
    if (auto written = win32::write_all(to, buffer.data(), got); !written) return written;
  }
}

}  // namespace

common::Result<void> replace_file_atomically(const std::string& path, std::string_view bytes) {
  return replace_with(
      path, [bytes](HANDLE file) { return win32::write_all(file, bytes.data(), bytes.size()); });
}

common::Result<void> copy_file_over(const std::string& from, const std::string& to) {
  // Shared with every other holder, the system's own hold on a running program among them.
  FileHandle source(win32::create_file(from, GENERIC_READ, win32::kShareAll, OPEN_EXISTING));
  if (!source.valid()) return common::fail(win32::last_error_text());
  if (::GetFileType(source.get()) != FILE_TYPE_DISK) {
    return common::fail(system_error_text(ERROR_INVALID_PARAMETER));
  }
  return replace_with(to, [&source](HANDLE file) { return copy_bytes(source.get(), file); });
}

}  // namespace platform
