// Threads on Windows: the configuration thread's stack and name, and detached threads.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/thread.h"

namespace {

// 8 MiB sits above the 7 MiB buffer that use_stack puts in its frame, leaving room for the
// thread's other frames.
constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

// Touches most of the stack, which the default reservation of 2 MiB could not hold.
[[gnu::noinline]] int use_stack(std::size_t bytes) {
  volatile char buffer[7 * 1024 * 1024];
  // One write every 4096 bytes reaches each page of the buffer, so the whole buffer must lie
  // within the stack the thread was given.
  for (std::size_t i = 0; i < bytes && i < sizeof buffer; i += 4096) buffer[i] = 1;
  return buffer[0] + buffer[bytes - 1 < sizeof buffer ? bytes - 1 : 0];
}

TEST(WindowsThreads, ConfigurationThreadHasItsStackAndIsJoined) {
  int result = 0;
  // The lambda runs on the new thread, and the call returns only after that thread has ended, so
  // result can be read right away.
  const auto ran = platform::run_on_thread_and_join("nuvro-config", kConfigurationStack,
                                                    [&] { result = use_stack(7 * 1024 * 1024); });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GE(result, 1);
}

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

TEST(WindowsThreads, ConfigurationThreadCarriesItsName) {
  const auto get_description =
      reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  // GetThreadDescription is looked up at run time; when it is missing the name cannot be read, and
  // the test is skipped.
  if (get_description == nullptr) GTEST_SKIP() << "this system names no threads";
  std::wstring name;
  ASSERT_TRUE(platform::run_on_thread_and_join("nuvro-config", kConfigurationStack, [&] {
    PWSTR description = nullptr;
    // The system allocates the description, and LocalFree gives it back.
    if (SUCCEEDED(get_description(::GetCurrentThread(), &description)) && description) {
      name = description;
      ::LocalFree(description);
    }
  }));
  EXPECT_EQ(name, L"nuvro-config");
}

TEST(WindowsThreads, DetachedThreadRunsOnItsOwn) {
  std::promise<DWORD> ran;
  auto thread_id = ran.get_future();
  // The promise is captured by reference, so the test must receive the value before the promise
  // goes out of scope.
  ASSERT_TRUE(platform::spawn_detached([&] { ran.set_value(::GetCurrentThreadId()); }));
  ASSERT_EQ(thread_id.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A different thread id shows the lambda ran on a thread of its own, not on the caller's.
  EXPECT_NE(thread_id.get(), ::GetCurrentThreadId());
}

TEST(WindowsThreads, ImpossibleStackIsReportedNotRun) {
  bool ran = false;
  // 1 << 46 asks for 64 TiB of stack. The thread must fail to start and the lambda must not run.
  // The error must also carry the system's os error number.
  const auto started = platform::run_on_thread_and_join("huge", static_cast<std::size_t>(1) << 46,
                                                        [&] { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find(" (os error "), std::string::npos) << started.error();
  EXPECT_FALSE(ran);
}

}  // namespace
