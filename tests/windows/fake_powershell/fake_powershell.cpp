// A program in PowerShell's place for the Windows tests, told what to do by its environment:
// FAKE_PS_ECHO set: writes its command line as GetCommandLineW gives it, then each argument as
//   CommandLineToArgvW gives it back, each text in UTF-8 and followed by a NUL, to standard
//   output;
// FAKE_PS_ARGS: a file it writes each argument to, as CommandLineToArgvW gives it back, in UTF-8
//   and followed by a NUL;
// FAKE_PS_COPY_FROM, FAKE_PS_COPY_TO: a file it copies while it runs (a job file);
// FAKE_PS_STDOUT, FAKE_PS_STDERR: files whose bytes it writes to standard output and error;
// FAKE_PS_BIG: that many bytes to each of standard output ('o') and error ('e'), in turns;
// FAKE_PS_TOUCH: a file it writes its command line to, FAKE_PS_DELAY_MS milliseconds after its
//   start;
// FAKE_PS_WRITE_TO: a handle value, in decimal, that it writes "leaked" to at its start (a
//   handle of its parent's that it should not have);
// FAKE_PS_SLEEP_MS: how long it stays before it ends (a watchdog that waits);
// FAKE_PS_RC: its exit code (any 32-bit value).
// Everything is written with WriteFile, so no byte is translated on its way out.

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

std::optional<std::wstring> variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0 || length >= 32768) return std::nullopt;
  return std::wstring(buffer, length);
}

std::string utf8(const wchar_t* text) {
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(needed > 0 ? needed : 1, '\0');
  if (needed > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

void write(DWORD stream, const std::string& bytes) {
  const HANDLE handle = ::GetStdHandle(stream);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                     nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

std::string file_bytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main() {
  if (auto handle = variable(L"FAKE_PS_WRITE_TO")) {
    DWORD written = 0;
    ::WriteFile(reinterpret_cast<HANDLE>(std::wcstoull(handle->c_str(), nullptr, 10)), "leaked", 6,
                &written, nullptr);
  }
  const wchar_t* line = ::GetCommandLineW();
  std::string arguments;
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(line, &count);
  for (int i = 1; args != nullptr && i < count; ++i) {
    arguments += utf8(args[i]);
    arguments.push_back('\0');
  }
  ::LocalFree(args);
  if (variable(L"FAKE_PS_ECHO")) {
    std::string echo = utf8(line);
    echo.push_back('\0');
    write(STD_OUTPUT_HANDLE, echo + arguments);
  }
  if (auto path = variable(L"FAKE_PS_ARGS")) {
    std::ofstream(path->c_str(), std::ios::binary) << arguments;
  }
  const auto copy_from = variable(L"FAKE_PS_COPY_FROM");
  const auto copy_to = variable(L"FAKE_PS_COPY_TO");
  if (copy_from && copy_to) {
    std::ifstream in(copy_from->c_str(), std::ios::binary);
    if (in) std::ofstream(copy_to->c_str(), std::ios::binary) << in.rdbuf();
  }
  if (auto path = variable(L"FAKE_PS_STDOUT")) write(STD_OUTPUT_HANDLE, file_bytes(*path));
  if (auto path = variable(L"FAKE_PS_STDERR")) write(STD_ERROR_HANDLE, file_bytes(*path));
  if (auto big = variable(L"FAKE_PS_BIG")) {
    const std::size_t size = std::wcstoul(big->c_str(), nullptr, 10);
    constexpr std::size_t kPiece = 4096;
    for (std::size_t done = 0; done < size; done += kPiece) {
      const std::size_t piece = size - done < kPiece ? size - done : kPiece;
      write(STD_OUTPUT_HANDLE, std::string(piece, 'o'));
      write(STD_ERROR_HANDLE, std::string(piece, 'e'));
    }
  }
  if (auto touch = variable(L"FAKE_PS_TOUCH")) {
    if (auto delay = variable(L"FAKE_PS_DELAY_MS"))
      ::Sleep(std::wcstoul(delay->c_str(), nullptr, 10));
    const std::wstring partial = *touch + L".partial";
    std::ofstream(partial.c_str(), std::ios::binary) << utf8(line);
    ::MoveFileExW(partial.c_str(), touch->c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  if (auto sleep = variable(L"FAKE_PS_SLEEP_MS"))
    ::Sleep(std::wcstoul(sleep->c_str(), nullptr, 10));
  const auto rc = variable(L"FAKE_PS_RC");
  ::ExitProcess(rc ? static_cast<UINT>(std::wcstoul(rc->c_str(), nullptr, 10)) : 0);
}
