/*
 * Identifies processes on Windows by their id together with their creation time, so a later
 * process that reuses an id is not taken for the earlier one. running_process opens the id with
 * query and synchronize access, and identity_of reports an identity only while that process has
 * not ended.
 */
#include <windows.h>

#include "platform/process.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/process_identity.h"

namespace platform {

namespace win32 {

std::optional<std::uint64_t> creation_time_of(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  // The FILETIME's two halves as one 64-bit count: the high word is shifted 32 bits.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::optional<ProcessIdentity> identity_of(HANDLE process, unsigned long id) {
  // An exit code can be STILL_ACTIVE's value; only the process object says it has ended.
  if (::WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return std::nullopt;
  const auto created = creation_time_of(process);
  if (!created) return std::nullopt;
  return ProcessIdentity{id, *created};
}

}  // namespace win32

unsigned long current_process_id() {
  return ::GetCurrentProcessId();
}

std::optional<ProcessIdentity> running_process(unsigned long id) {
  const HANDLE opened =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  // Null here, not INVALID_HANDLE_VALUE, means failure, so it is checked before wrapping.
  // FileHandle treats only INVALID_HANDLE_VALUE as empty.
  if (opened == nullptr) return std::nullopt;
  const win32::FileHandle process(opened);
  return win32::identity_of(process.get(), id);
}

}  // namespace platform
