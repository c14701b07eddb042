#pragma once
// A pair of connected pseudo-terminals made by socat, standing in for a serial port and the
// printer on its other end: what is written to port() can be read from printer().

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class PtyPair {
 public:
  // Links "port" and "printer" in `folder`; started() is false when socat did not come up.
  explicit PtyPair(const std::string& folder)
      : port_(folder + "/port"), printer_(folder + "/printer") {
    const std::string left = "pty,raw,echo=0,link=" + port_;
    const std::string right = "pty,raw,echo=0,link=" + printer_;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::execlp("socat", "socat", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      std::error_code ec;
      if (std::filesystem::exists(port_, ec) && std::filesystem::exists(printer_, ec)) {
        started_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (started_) reader_ = ::open(printer_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    started_ = started_ && reader_ >= 0;
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair() {
    if (reader_ >= 0) ::close(reader_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return started_; }
  const std::string& port() const { return port_; }
  const std::string& printer() const { return printer_; }

  // Reads until `count` bytes have come or nothing more comes within `quiet`.
  std::vector<std::uint8_t> read(std::size_t count,
                                 std::chrono::milliseconds quiet = std::chrono::seconds(5)) {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[65536];
    while (got.size() < count) {
      pollfd watch{reader_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(quiet.count())) <= 0) break;
      const ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  std::string port_;
  std::string printer_;
  pid_t pid_ = -1;
  int reader_ = -1;
  bool started_ = false;
};

}  // namespace test_support
