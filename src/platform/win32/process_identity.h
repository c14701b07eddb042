#pragma once
// A process's identity from a handle of it, for the win32 process facilities.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/process.h"

namespace platform::win32 {

// Also once it has ended; the handle needs query access.
std::optional<std::uint64_t> creation_time_of(HANDLE process);

// Nothing once it has ended; the handle needs query and synchronize access.
std::optional<ProcessIdentity> identity_of(HANDLE process, unsigned long id);

}  // namespace platform::win32
