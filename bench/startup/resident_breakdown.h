#pragma once
// Where a process's memory lies, read from /proc/<pid>/smaps: the main heap, the heaps glibc
// makes for other threads, thread stacks, other anonymous memory, and each mapped file; for each
// part its resident pages, and of them what the process alone holds (its anonymous pages, the
// pages it has written to).

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace bench {

// KiB, as smaps gives them.
struct PartMemory {
  long rss_kib = 0;
  // Pages that no file backs: the heaps, stacks, and the copies of a file's pages that the
  // process has written to (relocated data). What the process costs the system.
  long anonymous_kib = 0;
  // Dirty pages that no other process maps: the anonymous pages as a rule (not those shared
  // with a parent or child since a fork), but also pages of a mapped file that the system has
  // not yet written back (a program just built or copied), which are the file's, not the
  // process's.
  long private_dirty_kib = 0;

  PartMemory& operator+=(const PartMemory& other) {
    rss_kib += other.rss_kib;
    anonymous_kib += other.anonymous_kib;
    private_dirty_kib += other.private_dirty_kib;
    return *this;
  }
};

struct ResidentBreakdown {
  // By part: "main heap", "thread heaps", "thread stacks", "other anonymous", "other"; and
  // every mapped file by its name (the pages the process has written to included, as relocated
  // data).
  std::map<std::string, PartMemory> parts;
  std::map<std::string, PartMemory> files;

  PartMemory total() const;
};

std::optional<ResidentBreakdown> read_resident_breakdown(pid_t pid);

}  // namespace bench
