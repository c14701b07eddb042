#include "platform/memory.h"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Span {
  std::uintptr_t begin = 0, end = 0;
};

// The address range of the loaded object whose loadable segments hold `address`.
struct FindObject {
  std::uintptr_t address;
  Span found;
};

int find_object(dl_phdr_info* info, std::size_t, void* data) {
  auto& find = *static_cast<FindObject*>(data);
  Span object{UINTPTR_MAX, 0};
  bool holds = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t end = begin + segment.p_memsz;
    holds = holds || (find.address >= begin && find.address < end);
    if (begin < object.begin) object.begin = begin;
    if (end > object.end) object.end = end;
  }
  if (!holds) return 0;
  // Segments are mapped in whole pages.
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  find.found = {object.begin & ~(page - 1), (object.end + page - 1) & ~(page - 1)};
  return 1;
}

struct Mapping {
  Span span;
  bool writable = false;
  bool file = false;
  long anonymous_kib = -1;  // -1 until its line has been read
};

// Every mapping of the process as /proc/self/smaps gives it at this moment.
std::vector<Mapping> read_mappings() {
  std::vector<Mapping> mappings;
  std::ifstream in("/proc/self/smaps");
  std::string line;
  while (std::getline(in, line)) {
    unsigned long begin = 0, end = 0;
    char perms[5] = {};
    unsigned long long offset = 0, inode = 0;
    char dev[16] = {};
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %llx %15s %llu%n", &begin, &end, perms, &offset, dev,
                    &inode, &consumed) == 6) {
      mappings.push_back({{begin, end}, perms[1] == 'w', inode != 0, -1});
    } else if (!mappings.empty() && line.rfind("Anonymous:", 0) == 0) {
      mappings.back().anonymous_kib = std::strtol(line.c_str() + 10, nullptr, 10);
    }
  }
  return mappings;
}

}  // namespace

void release_free_heap_pages() {
  ::malloc_trim(0);
}

void release_library_pages(std::span<const char* const> symbols) {
  std::vector<Span> objects;
  for (const char* symbol : symbols) {
    void* address = ::dlsym(RTLD_DEFAULT, symbol);
    if (!address) continue;
    FindObject find{reinterpret_cast<std::uintptr_t>(address), {}};
    if (::dl_iterate_phdr(find_object, &find) != 0) objects.push_back(find.found);
  }
  if (objects.empty()) return;
  for (const Mapping& mapping : read_mappings()) {
    // Only a mapping of the file that holds none of the process's own writes: dropping a page
    // the process has written to would put the file's bytes back in its place.
    if (mapping.writable || !mapping.file || mapping.anonymous_kib != 0) continue;
    for (const Span& object : objects) {
      if (mapping.span.begin >= object.begin && mapping.span.end <= object.end) {
        ::madvise(reinterpret_cast<void*>(mapping.span.begin),
                  mapping.span.end - mapping.span.begin, MADV_DONTNEED);
        break;
      }
    }
  }
}

}  // namespace platform
