#pragma once
// The pixel size at which a standard window icon is shown.

namespace platform {

int system_icon_size();

}  // namespace platform
