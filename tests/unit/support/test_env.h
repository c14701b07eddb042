#pragma once
// Test helpers for code that reads the environment or the file system: every change is undone
// when the helper goes out of scope, and files live in a fresh temporary folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// What the helpers need of the system, in a file per system (test_env_posix.cpp, and
// test_env_win32.cpp in the Windows tests).
std::optional<std::string> env_variable(const std::string& name);
void set_env_variable(const std::string& name, const std::string& value);
void unset_env_variable(const std::string& name);
// A new folder of its own below the system's temporary folder; empty when none can be made.
std::string make_temp_folder();
// The system's error numbers for the failures tests bring about: a folder made where a file
// stands, a file opened for writing where a folder stands, a file made in a missing folder, and
// a program started from a path where there is none.
int error_number_already_exists();
int error_number_folder_in_the_way();
int error_number_missing_folder();
int error_number_no_such_file();

// A TCP socket on a free port of 127.0.0.1 that takes connections into its backlog and never
// says a word; the port is free again once it is destroyed.
class LoopbackListener {
 public:
  LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();
  int port() const { return port_; }

 private:
  std::intptr_t socket_ = -1;
  int port_ = 0;
};

// A loopback port where nothing listens: it was free a moment ago, so a connection is refused.
inline int refused_loopback_port() {
  return LoopbackListener().port();
}

// Runs a program with its output silenced; its exit code, -1 when it could not run. args[0] is
// the program, looked for on PATH when it is a bare name; under Wine, a Unix path is a program
// of the build machine.
int run_quietly(const std::vector<std::string>& args);
// The minisign command, and a file's path as that program takes it: under Wine the command is
// the build machine's own, which takes Unix names.
std::string minisign_program();
std::string path_for_minisign(const std::filesystem::path& path);

// How long a step meant to be at once beside many waiting transfers may take: `limit`, but five
// times that under Wine, where every socket call of the I/O thread's pass over the waiting
// transfers is a round trip to the Wine server (half a second for 64 on a quiet machine,
// seconds on a busy one).
std::chrono::milliseconds at_once_beside_waiting_transfers(std::chrono::milliseconds limit);

// Sets and unsets variables; restores each one touched to what it was before.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        set_env_variable(it->first, *it->second);
      } else {
        unset_env_variable(it->first);
      }
    }
  }

  void set(const std::string& name, const std::string& value) {
    save(name);
    set_env_variable(name, value);
  }
  void unset(const std::string& name) {
    save(name);
    unset_env_variable(name);
  }

 private:
  void save(const std::string& name) {
    for (const auto& entry : saved_) {
      if (entry.first == name) return;
    }
    saved_.emplace_back(name, env_variable(name));
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() : path_(make_temp_folder()) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Tests take rights away; give them back so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Makes a folder the current one; the previous one is current again afterwards.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }

 private:
  std::filesystem::path previous_;
};

// The whole file, or nothing when it cannot be read.
inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace test_support
