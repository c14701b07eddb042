/*
 * Keeps a Windows test from leaking process-wide state. ScopedEnv records each variable's value
 * before its first change and writes those values back when it is destroyed. TempDir makes a
 * uniquely named folder and deletes the whole tree when it is destroyed. Neither can be copied, so
 * exactly one object undoes each change. The free functions read a variable while keeping absent
 * apart from empty, and read or write files byte for byte.
 */
#pragma once
// Windows test helpers: environment changes undone at the end of a test, and a fresh folder
// below the temporary folder, removed with what it holds.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace windows_test {

// An absent variable gives nullopt, but an existing empty one gives an empty string. Both make the
// call return 0, and only the last error, cleared just before, tells them apart.
inline std::optional<std::wstring> variable(const std::wstring& name) {
  // 32768 characters hold the longest value the system allows plus its terminator, so one call is
  // enough.
  std::wstring value(32768, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), 32768);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(length);
  return value;
}

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // Each name appears once in saved_, so every variable this object touched goes back to what it
    // held before its first change.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      ::SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  void set(const std::wstring& name, const std::wstring& value) {
    save(name);
    ::SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
  void set_path(const std::wstring& name, const std::filesystem::path& value) {
    set(name, value.wstring());
  }
  void unset(const std::wstring& name) {
    save(name);
    ::SetEnvironmentVariableW(name.c_str(), nullptr);
  }

 private:
  // Only the first save of a name is kept: set(L"TMP", a) followed by set(L"TMP", b) restores the
  // value from before a, not a.
  void save(const std::wstring& name) {
    for (const auto& entry : saved_) {
      if (entry.first == name) return;
    }
    saved_.emplace_back(name, variable(name));
  }
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> made{0};
    // The process id, tick count and per-process counter keep two folders apart even when both are
    // made within the same tick.
    path_ = std::filesystem::temp_directory_path() /
            ("nuvro-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(::GetTickCount()) + "-" + std::to_string(made++));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Gives nullopt when the file cannot be opened; binary mode keeps line endings exactly as
  // stored.
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  // The stream is a temporary that closes at the end of the statement, and a failed write is not
  // reported.
  std::ofstream(path, std::ios::binary) << content;
}

// The path as UTF-8, the form the till's own functions take.
inline std::string utf8(const std::filesystem::path& path) {
  // u8string yields char8_t text, so its bytes are copied unchanged into a plain string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace windows_test
