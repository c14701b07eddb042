#include <windows.h>

#include "platform/process.h"

namespace platform {

unsigned long current_process_id() {
  return ::GetCurrentProcessId();
}

}  // namespace platform
