/*
 * The temporary folder: TMPDIR when set and not empty, otherwise /tmp.
 */
#include "platform/temp_dir.h"

#include "platform/env.h"

namespace platform {

std::string temp_folder() {
  if (auto value = get_env("TMPDIR"); value && !value->empty()) return *value;
  return "/tmp";
}

}  // namespace platform
