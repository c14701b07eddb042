// A test "application" and test "installer" for the watchdog, told apart by a line appended to
// the copy's own file (an ELF program runs with bytes after its end):
//   "\nFIXTURE\tapp\t<label>\t<seconds>\n"      logs its start, runs that long, logs its end
//   "\nFIXTURE\tapp-thread\t<label>\t<seconds>\n"  the same, but its main thread ends at once
//                                                  and a second thread runs on and logs the end
//   "\nFIXTURE\tinstaller\t<source>\t<target>\n"  logs its arguments, copies source over target
//   "\nFIXTURE\tinstaller\t<source>\t<target>\t<program>\n"  the same, then starts that program
//                                                          and leaves it running
// Log lines go to the file that WATCHDOG_FIXTURE_LOG names, one write each. When
// WATCHDOG_FIXTURE_FDS names a file, each start first appends "<kind> fds" and the numbers of
// its open descriptors to it.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::string_view kMarker = "\nFIXTURE\t";

void append_line(const char* variable, const std::string& text) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = text + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

void log_line(const std::string& text) {
  append_line("WATCHDOG_FIXTURE_LOG", text);
}

void list_descriptors(const std::string& kind) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  std::set<int> fds;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  }
  fds.erase(::dirfd(dir));
  ::closedir(dir);
  std::string line = kind + " fds";
  for (const int fd : fds) line += " " + std::to_string(fd);
  append_line("WATCHDOG_FIXTURE_FDS", line);
}

std::vector<std::string> own_trailer() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.rfind(kMarker);
  std::vector<std::string> fields;
  if (at == std::string::npos) return fields;
  std::string rest = bytes.substr(at + kMarker.size());
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  std::size_t start = 0;
  for (std::size_t tab; (tab = rest.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(rest.substr(start, tab - start));
  }
  fields.push_back(rest.substr(start));
  return fields;
}

}  // namespace

int main(int argc, char** argv) {
  const auto fields = own_trailer();
  if (fields.size() != 3 && !(fields.size() == 4 && fields[0] == "installer")) return 2;
  list_descriptors(fields[0]);
  if (fields[0] == "app" || fields[0] == "app-thread") {
    log_line(fields[1] + " start " + std::to_string(::getpid()));
    const auto run = [label = fields[1], seconds = std::atoi(fields[2].c_str())] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      log_line(label + " end");
      std::exit(0);
    };
    if (fields[0] == "app") run();
    std::thread(run).detach();
    ::pthread_exit(nullptr);
  }
  if (fields[0] == "installer") {
    std::string line = "installer";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    log_line(line);
    std::error_code ec;
    std::filesystem::copy_file(fields[1], fields[2],
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      log_line("installer failed: " + ec.message());
      return 1;
    }
    ::chmod(fields[2].c_str(), 0755);
    if (fields.size() == 4) {
      char* argv_of_program[] = {const_cast<char*>(fields[3].c_str()), nullptr};
      pid_t pid = -1;
      ::posix_spawn(&pid, fields[3].c_str(), nullptr, nullptr, argv_of_program, environ);
    }
    return 0;
  }
  return 2;
}
