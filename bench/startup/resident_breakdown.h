#pragma once
// Where a process's resident memory lies, read from /proc/<pid>/smaps: the main heap, the heaps
// glibc makes for other threads, thread stacks, other anonymous memory, and each mapped file.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace bench {

struct ResidentBreakdown {
  // Resident KiB by part: "main heap", "thread heaps", "thread stacks", "other anonymous",
  // "other"; and every mapped file by its name (the pages the process has written to
  // included, as relocated data).
  std::map<std::string, long> parts;
  std::map<std::string, long> files;
};

std::optional<ResidentBreakdown> read_resident_breakdown(pid_t pid);

}  // namespace bench
