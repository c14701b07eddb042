#pragma once
// How much of a loaded shared object this process holds in memory, read from /proc/self/smaps:
// for tests of giving its pages back.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

struct ObjectMapping {
  std::string perms;
  long rss_kib = 0;
  long anonymous_kib = 0;
};

// The file of the shared object that defines `symbol`; empty when the symbol is not loaded.
// Looking the symbol up reads the object's symbol table: do it before measuring, not after.
inline std::string file_of_object_with(const char* symbol) {
  Dl_info info{};
  void* address = ::dlsym(RTLD_DEFAULT, symbol);
  if (!address || !::dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code error;
  std::string file = std::filesystem::canonical(info.dli_fname, error).string();
  return error ? std::string() : file;
}

// Every mapping of that file, in address order.
inline std::vector<ObjectMapping> mappings_of_file(const std::string& file) {
  std::vector<ObjectMapping> found;
  if (file.empty()) return found;
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool ours = false;
  while (std::getline(in, line)) {
    char perms[5] = {};
    int name_at = 0;
    unsigned long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &begin, &end, perms, &name_at) ==
            3 &&
        name_at > 0) {
      ours = line.substr(static_cast<std::size_t>(name_at)) == file;
      if (ours) found.push_back({perms, 0, 0});
    } else if (ours && line.rfind("Rss:", 0) == 0) {
      found.back().rss_kib = std::strtol(line.c_str() + 4, nullptr, 10);
    } else if (ours && line.rfind("Anonymous:", 0) == 0) {
      found.back().anonymous_kib = std::strtol(line.c_str() + 10, nullptr, 10);
    }
  }
  return found;
}

// Resident KiB of the file's mappings that hold only what was read from it.
inline long resident_file_kib(const std::vector<ObjectMapping>& mappings) {
  long kib = 0;
  for (const auto& mapping : mappings) {
    if (mapping.perms[1] != 'w' && mapping.anonymous_kib == 0) kib += mapping.rss_kib;
  }
  return kib;
}

}  // namespace test_support
