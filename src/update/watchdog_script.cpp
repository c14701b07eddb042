#include "update/watchdog_script.h"

#include <cstddef>

extern const unsigned char nuvro_watchdog_script[];
extern const std::size_t nuvro_watchdog_script_size;

namespace update {

std::string_view watchdog_script() {
  return {reinterpret_cast<const char*>(nuvro_watchdog_script), nuvro_watchdog_script_size};
}

std::vector<std::string> watchdog_arguments(std::string_view script, std::string_view installer,
                                            std::string_view executable,
                                            std::string_view rollback) {
  // Six options first, so the script lands at index 6 and its three parameters at 7 to 9.
  std::vector<std::string> arguments(kWatchdogOptions.begin(), kWatchdogOptions.end());
  arguments.emplace_back(script);
  arguments.emplace_back(installer);
  arguments.emplace_back(executable);
  arguments.emplace_back(rollback);
  return arguments;
}

}  // namespace update
