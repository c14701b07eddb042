// What the executable's path gives the same way on every system.
#include "platform/exe_path.h"

namespace platform {

std::optional<std::string> executable_path() {
  auto path = current_exe_path();
  if (!path) return std::nullopt;
  return std::move(path).value();
}

}  // namespace platform
