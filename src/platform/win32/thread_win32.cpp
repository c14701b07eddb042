#include "platform/thread.h"

#include <windows.h>

#include <memory>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

struct ThreadStart {
  std::function<void()> body;
  std::wstring name;  // empty: no name of its own
};

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 from version 1607 names threads; older systems keep them unnamed.
SetThreadDescriptionFunction set_thread_description() {
  if (const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll")) {
    if (const FARPROC found = ::GetProcAddress(kernel32, "SetThreadDescription")) {
      return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(found));
    }
  }
  return nullptr;
}

DWORD WINAPI thread_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  // Named from inside, so the name is in place before the body can look at it.
  if (!start->name.empty()) {
    if (const auto describe = set_thread_description()) {
      (void)describe(::GetCurrentThread(), start->name.c_str());
    }
  }
  if (start->body) start->body();
  return 0;
}

// The stack size is a reservation, as a thread's stack is on Windows; 0 takes the program's
// default.
common::Result<HANDLE> start_thread(std::size_t stack_bytes, std::unique_ptr<ThreadStart> start) {
  const HANDLE thread =
      ::CreateThread(nullptr, stack_bytes, thread_main, start.get(),
                     stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (thread == nullptr) return common::fail(win32::last_error_text());
  start.release();  // the thread owns it now
  return thread;
}

}  // namespace

common::Result<void> run_on_thread_and_join(const char* name, std::size_t stack_bytes,
                                            std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  if (name != nullptr) start->name = win32::to_wide(name);
  auto thread = start_thread(stack_bytes, std::move(start));
  if (!thread) return common::pass_error(std::move(thread));
  const DWORD waited = ::WaitForSingleObject(*thread, INFINITE);
  const std::string wait_error = waited == WAIT_FAILED ? win32::last_error_text() : std::string();
  ::CloseHandle(*thread);
  if (waited == WAIT_FAILED) return common::fail(wait_error);
  return {};
}

common::Result<void> spawn_detached(std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  auto thread = start_thread(0, std::move(start));
  if (!thread) return common::pass_error(std::move(thread));
  // Released at once: the thread runs on and nobody waits for it.
  ::CloseHandle(*thread);
  return {};
}

}  // namespace platform
