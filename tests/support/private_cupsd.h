#pragma once
// A CUPS scheduler of the test's own: every folder in a fresh temporary folder, reached only
// through a private socket (CUPS_SERVER=<socket_path()>), stopped when the object goes. Raw
// queues use the socket backend to a PrinterListener, the way network receipt printers are
// attached, so the bytes a job carries can be compared with what the printer got.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace test_support {

class PrinterListener {
 public:
  // Listens on 127.0.0.1 at a port the system picks.
  static common::Result<std::unique_ptr<PrinterListener>> start();
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;
  ~PrinterListener();

  int port() const { return port_; }
  // The bytes of every connection that has ended so far, in the order they ended; waits up to
  // `timeout` for at least `count` of them.
  std::vector<std::string> jobs(std::size_t count, std::chrono::milliseconds timeout);

 private:
  struct State;
  PrinterListener() = default;
  std::unique_ptr<State> state_;
  int port_ = 0;
};

struct CupsJob {
  std::string title;
  std::string format;
  bool completed = false;
};

class PrivateCupsd {
 public:
  // Starts cupsd and waits until it answers (it takes 0.1 to 0.6 s).
  static common::Result<std::unique_ptr<PrivateCupsd>> start();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;
  // SIGTERM, then SIGKILL after a grace period; the temporary folder goes with it.
  ~PrivateCupsd();

  // What CUPS_SERVER must hold for a client to reach this scheduler.
  const std::string& socket_path() const { return socket_; }

  // A raw queue that accepts jobs and delivers them to 127.0.0.1:<port>.
  common::Result<void> add_raw_queue(const std::string& name, int port);
  // Makes the queue refuse new jobs (cupsreject).
  common::Result<void> reject_jobs(const std::string& name);
  // Runs a CUPS command-line tool (lpadmin, lp, lpstat, ...) against this scheduler; gives its
  // standard output.
  common::Result<std::string> run_tool(const std::vector<std::string>& argv);
  // Every job the queue has had, oldest first.
  std::vector<CupsJob> jobs(const std::string& queue);

 private:
  PrivateCupsd() = default;
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

}  // namespace test_support
