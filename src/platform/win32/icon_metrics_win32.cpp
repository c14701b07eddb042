#include "platform/icon_metrics.h"

#include <windows.h>

namespace platform {

// The size of a standard (large) window icon; the caller takes 32 for a value that is not
// positive.
int system_icon_size() {
  return ::GetSystemMetrics(SM_CXICON);
}

}  // namespace platform
