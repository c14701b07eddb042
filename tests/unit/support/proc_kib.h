#pragma once
// A figure of a process's memory as the kernel lists it in /proc, one "Name:   value kB" per
// line (status, smaps_rollup).

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// The value of the line that starts with `field` ("VmHWM:", "Anonymous:") in the /proc file at
// `path`, in KiB; nothing when the file or the line is not there.
inline std::optional<long> proc_kib(const std::string& path, std::string_view field) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return std::nullopt;
}

}  // namespace test_support
