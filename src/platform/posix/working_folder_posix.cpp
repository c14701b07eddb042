#include "platform/working_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::optional<std::string> working_folder() {
  // getcwd(nullptr, 0) allocates what the path needs; no fixed buffer to outgrow.
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  if (!path) return std::nullopt;
  return std::string(path.get());
}

}  // namespace platform
