/*
 * Reads a process's smaps in one pass and sorts its resident memory into named parts and mapped
 * files. Each header line opens a Mapping, and the Rss, Anonymous and Private_Dirty lines after it
 * fill that mapping's figures. A second pass files each resident mapping under exactly one part or
 * file, judging anonymous mappings by their neighbours. total then sums both maps.
 */
#include "resident_breakdown.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace bench {
namespace {

// glibc's heaps for threads other than the main one are reserved in pieces of this size, the
// part in use readable and writable, the rest inaccessible right behind it.
constexpr unsigned long kThreadHeapReserve = 64ul << 20;
// The guard page below a thread stack is taken to be one page of this size.
constexpr unsigned long kPage = 4096;

struct Mapping {
  unsigned long begin = 0, end = 0;
  std::string perms, name;
  PartMemory memory;
};

// The KiB of a "Name:   123 kB" line of smaps when it starts with `name`.
std::optional<long> field_kib(const std::string& line, std::string_view name) {
  // Matches only a prefix. For example, "Rss:     120 kB" gives 120, because strtol skips the
  // spaces and stops at " kB".
  if (line.compare(0, name.size(), name) != 0) return std::nullopt;
  return std::strtol(line.c_str() + name.size(), nullptr, 10);
}

bool inaccessible_anonymous(const Mapping& m) {
  return m.perms == "---p" && m.name.empty();
}

}  // namespace

std::optional<ResidentBreakdown> read_resident_breakdown(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  if (!in) return std::nullopt;
  std::vector<Mapping> mappings;
  std::string line;
  while (std::getline(in, line)) {
    unsigned long begin = 0, end = 0;
    char perms[5] = {};
    int name_at = 0;
    // A header line has the range, the permissions, then the offset, device and inode, which are
    // skipped. %n is not counted in the 3 and records where the name begins. Detail lines fail
    // this pattern, because a hex digit is not followed by '-' as it would be in a range.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &begin, &end, perms, &name_at) ==
            3 &&
        name_at > 0) {
      mappings.push_back({begin, end, perms, line.substr(static_cast<std::size_t>(name_at)), {}});
      continue;
    }
    // Detail lines that come before any header have no mapping to belong to and are dropped.
    if (mappings.empty()) continue;
    PartMemory& memory = mappings.back().memory;
    if (const auto kib = field_kib(line, "Rss:")) {
      memory.rss_kib = *kib;
    } else if (const auto kib = field_kib(line, "Anonymous:")) {
      memory.anonymous_kib = *kib;
    } else if (const auto kib = field_kib(line, "Private_Dirty:")) {
      memory.private_dirty_kib = *kib;
    }
  }
  if (mappings.empty()) return std::nullopt;

  ResidentBreakdown out;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const Mapping& m = mappings[i];
    // Mappings with no resident pages appear in neither map.
    if (m.memory.rss_kib == 0) continue;
    std::string part;
    if (m.name == "[heap]") {
      part = "main heap";
    } else if (!m.name.empty() && m.name.front() == '/') {
      out.files[m.name] += m.memory;
      continue;
    } else if (m.name.empty() && m.perms.rfind("rw", 0) == 0) {
      const Mapping* next = i + 1 < mappings.size() ? &mappings[i + 1] : nullptr;
      const Mapping* prev = i > 0 ? &mappings[i - 1] : nullptr;
      // A thread heap whose used part is followed directly by an inaccessible anonymous tail. For
      // example, 132 KiB rw from B, then ---p up to B + 64 MiB. The heap tests are checked before
      // the stack test.
      const bool heap_tail = next && inaccessible_anonymous(*next) && next->begin == m.end &&
                             next->end - m.begin == kThreadHeapReserve;
      const bool whole_heap =
          m.end - m.begin == kThreadHeapReserve && m.begin % kThreadHeapReserve == 0;
      // A stack is recognised by a single inaccessible 4 KiB page just below it.
      const bool guarded = prev && inaccessible_anonymous(*prev) && prev->end == m.begin &&
                           prev->end - prev->begin == kPage;
      part = heap_tail || whole_heap ? "thread heaps"
             : guarded               ? "thread stacks"
                                     : "other anonymous";
    } else {
      part = "other";
    }
    out.parts[part] += m.memory;
  }
  return out;
}

// Each mapping went into exactly one of the two maps, so nothing is counted twice.
PartMemory ResidentBreakdown::total() const {
  PartMemory sum;
  for (const auto& [name, memory] : parts) sum += memory;
  for (const auto& [name, memory] : files) sum += memory;
  return sum;
}

}  // namespace bench
