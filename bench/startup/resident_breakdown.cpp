#include "resident_breakdown.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {
namespace {

// glibc's heaps for threads other than the main one are reserved in pieces of this size, the
// part in use readable and writable, the rest inaccessible right behind it.
constexpr unsigned long kThreadHeapReserve = 64ul << 20;
constexpr unsigned long kPage = 4096;

struct Mapping {
  unsigned long begin = 0, end = 0;
  std::string perms, name;
  long rss_kib = 0;
};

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
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &begin, &end, perms, &name_at) ==
            3 &&
        name_at > 0) {
      mappings.push_back({begin, end, perms, line.substr(static_cast<std::size_t>(name_at)), 0});
    } else if (!mappings.empty() && line.rfind("Rss:", 0) == 0) {
      mappings.back().rss_kib = std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  if (mappings.empty()) return std::nullopt;

  ResidentBreakdown out;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const Mapping& m = mappings[i];
    if (m.rss_kib == 0) continue;
    std::string part;
    if (m.name == "[heap]") {
      part = "main heap";
    } else if (!m.name.empty() && m.name.front() == '/') {
      out.files[m.name] += m.rss_kib;
      continue;
    } else if (m.name.empty() && m.perms.rfind("rw", 0) == 0) {
      const Mapping* next = i + 1 < mappings.size() ? &mappings[i + 1] : nullptr;
      const Mapping* prev = i > 0 ? &mappings[i - 1] : nullptr;
      const bool heap_tail = next && inaccessible_anonymous(*next) && next->begin == m.end &&
                             next->end - m.begin == kThreadHeapReserve;
      const bool whole_heap =
          m.end - m.begin == kThreadHeapReserve && m.begin % kThreadHeapReserve == 0;
      const bool guarded = prev && inaccessible_anonymous(*prev) && prev->end == m.begin &&
                           prev->end - prev->begin == kPage;
      part = heap_tail || whole_heap ? "thread heaps"
             : guarded               ? "thread stacks"
                                     : "other anonymous";
    } else {
      part = "other";
    }
    out.parts[part] += m.rss_kib;
  }
  return out;
}

}  // namespace bench
