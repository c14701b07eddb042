#include "platform/icon_metrics.h"

namespace platform {

// No system metric to ask here: window icons of desktop shells are drawn at 32 px.
int system_icon_size() {
  return 32;
}

}  // namespace platform
