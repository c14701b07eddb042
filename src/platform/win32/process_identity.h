#pragma once
// A process's identity from a handle of it, for the win32 process facilities.

#include <windows.h>

#include <optional>

#include "platform/process.h"

namespace platform::win32 {

// Nothing once it has ended; the handle needs query and synchronize access.
std::optional<ProcessIdentity> identity_of(HANDLE process, unsigned long id);

}  // namespace platform::win32
