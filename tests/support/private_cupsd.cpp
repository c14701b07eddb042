#include "support/private_cupsd.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

// posix_spawnp takes an explicit environment array, so spawn copies the parent's entries from
// environ into it.
extern char** environ;

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Everything runs without authentication: only this test's processes know the socket.
constexpr const char* kCupsdConf = R"(LogLevel warn
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
)";

// Builds "what: reason" from the current errno, so it has to be called right after the failing
// call, before anything else can overwrite errno.
std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Spawns argv with the given extra environment entries; output to `out` when not -1.
common::Result<pid_t> spawn(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extra_env, int out_fd) {
  // The extra_env entries go first, ahead of the inherited ones; a name that is in both lists
  // appears twice in the child's environment.
  std::vector<std::string> env_strings(extra_env);
  for (char** entry = environ; *entry != nullptr; ++entry) env_strings.emplace_back(*entry);
  std::vector<char*> envp, args;
  // envp and args hold pointers into env_strings and argv_copy, so neither vector may grow, and
  // both must outlive the posix_spawnp call.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // argv is const and posix_spawnp wants char pointers, so the strings are copied into a mutable
  // vector first.
  std::vector<std::string> argv_copy(argv);
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin is always /dev/null, so a tool that prompts for input sees end of file
  // instead of blocking the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // The child's stdout becomes a copy of out_fd; the caller still owns out_fd and closes its own
    // end. stderr is not redirected in either branch.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0] and returns an error number instead of setting errno,
  // which is why rc is passed to strerror.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return common::fail(argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Readiness probe for cupsd: true once anything accepts a stream connection on the Unix socket at
// path.
bool socket_answers(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // string::copy writes no terminator. The zero-initialised address supplies it, and the length
  // limit keeps the last byte of sun_path zero, cutting longer paths short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// ---- PrinterListener --------------------------------------------------------------------------

struct PrinterListener::State {
  int listen_fd = -1;
  // Writing any byte to stop_pipe[1] makes stop_pipe[0] readable, which wakes both polls in serve
  // and ends the thread.
  int stop_pipe[2] = {-1, -1};
  std::thread thread;
  // Guards finished, which the serve thread appends to and jobs() reads.
  std::mutex mutex;
  std::condition_variable changed;
  // Bytes of each ended connection, in the order the connections ended.
  std::vector<std::string> finished;

  // Runs on the listener thread until the stop pipe is signalled or the outer poll fails with
  // something other than EINTR.
  void serve() {
    while (true) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop pipe is checked before accept, so a connection still waiting in the backlog is
      // not taken once a stop has been requested.
      if (fds[1].revents != 0) return;
      const int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is dropped, and the loop goes back to waiting.
      if (conn < 0) continue;
      // One job at a time, read until the backend closes its side, as a receipt printer does.
      std::string bytes;
      char buffer[65536];
      while (true) {
        pollfd c[2] = {{conn, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        // Only EINTR restarts the wait. After any other poll error the loop goes on to the revents
        // check and the read.
        if (::poll(c, 2, -1) < 0 && errno == EINTR) continue;
        // A stop during a connection drops its partial bytes; they never reach finished.
        if (c[1].revents != 0) {
          ::close(conn);
          return;
        }
        const ssize_t got = ::read(conn, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means the backend closed its side, which ends the job. A read error also
        // ends it, and the bytes read so far are still recorded.
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(conn);
      // The append and notify_all happen under the lock, so a waiter in jobs() sees the new entry
      // when its predicate is checked again.
      std::lock_guard lock(mutex);
      finished.push_back(std::move(bytes));
      changed.notify_all();
    }
  }
};

common::Result<std::unique_ptr<PrinterListener>> PrinterListener::start() {
  std::unique_ptr<PrinterListener> listener(new PrinterListener());
  listener->state_ = std::make_unique<State>();
  // State lives on the heap, so the reference the thread captures stays valid even when the
  // returned unique_ptr is moved.
  State& state = *listener->state_;
  state.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state.listen_fd < 0) return common::fail(errno_text("socket"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port is left at zero by the value-initialisation, so bind takes a free port, which
  // getsockname then reads back into address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A backlog of 8 lets further connections queue while the thread is still reading the current
  // one.
  if (::bind(state.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state.listen_fd, 8) != 0 ||
      ::getsockname(state.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // On these early returns, listener is destroyed with its thread not yet started, so its
    // destructor only closes the descriptors that were opened.
    return common::fail(errno_text("listen"));
  }
  if (::pipe2(state.stop_pipe, O_CLOEXEC) != 0) return common::fail(errno_text("pipe"));
  listener->port_ = ntohs(address.sin_port);
  // The thread starts only after the socket and the stop pipe are both ready.
  state.thread = std::thread([&state] { state.serve(); });
  return listener;
}

PrinterListener::~PrinterListener() {
  if (!state_) return;
  if (state_->thread.joinable()) {
    // The write result is deliberately ignored; one byte is enough to wake serve, whichever poll
    // it is blocked in.
    [[maybe_unused]] auto ignored = ::write(state_->stop_pipe[1], "x", 1);
    state_->thread.join();
  }
  // Descriptors are closed only after the join, so the thread never polls a closed descriptor.
  for (int fd : {state_->listen_fd, state_->stop_pipe[0], state_->stop_pipe[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

// Returns a copy of every finished job. The list may hold fewer than count when the timeout runs
// out, so callers must check its size. A count of 0 returns at once.
std::vector<std::string> PrinterListener::jobs(std::size_t count,
                                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // The predicate form covers spurious wakeups and also jobs that ended before this call was made.
  state_->changed.wait_for(lock, timeout, [&] { return state_->finished.size() >= count; });
  return state_->finished;
}

// ---- PrivateCupsd -----------------------------------------------------------------------------

common::Result<std::unique_ptr<PrivateCupsd>> PrivateCupsd::start() {
  std::unique_ptr<PrivateCupsd> cupsd(new PrivateCupsd());
  // mkdtemp replaces the trailing XXXXXX in place, which is why pattern's writable buffer is
  // passed and then stored as dir_.
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvro-cupsd-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return common::fail(errno_text("mkdtemp"));
  cupsd->dir_ = pattern;
  const std::string& dir = cupsd->dir_;
  // These four folders are the ones that cups-files.conf below points into.
  for (const char* sub : {"spool", "cache", "state", "log"}) {
    std::filesystem::create_directories(dir + "/" + sub);
  }
  cupsd->socket_ = dir + "/cups.sock";
  // The unnamed ofstream temporaries flush and close at the end of each statement, so both files
  // are complete before cupsd is spawned.
  std::ofstream(dir + "/cupsd.conf") << "Listen " << cupsd->socket_ << "\n" << kCupsdConf;
  // Every root, state, cache, spool and log path points inside dir.
  std::ofstream(dir + "/cups-files.conf")
      << "ServerRoot " << dir << "\nStateDir " << dir << "/state\nCacheDir " << dir
      << "/cache\nRequestRoot " << dir << "/spool\nTempDir " << dir << "/spool\nErrorLog " << dir
      << "/log/error_log\nAccessLog " << dir << "/log/access_log\nPageLog " << dir
      << "/log/page_log\nSandboxing Relaxed\n";

  // -f keeps cupsd in the foreground, so pid_ is the scheduler itself, which the destructor can
  // signal and reap. -c and -s name the two files written above.
  auto pid =
      spawn({"cupsd", "-f", "-c", dir + "/cupsd.conf", "-s", dir + "/cups-files.conf"}, {}, -1);
  // On failure, the returned unique_ptr destroys the object with pid_ still -1, so the destructor
  // only removes the folder.
  if (!pid) return common::fail(pid.error());
  cupsd->pid_ = *pid;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // Polls every 20 ms until the socket answers, cupsd exits, or 15 s pass.
  while (!socket_answers(cupsd->socket_)) {
    int status = 0;
    // WNOHANG reaps a cupsd that has already exited. pid_ is reset so that the destructor does not
    // signal a pid that has been reaped.
    if (::waitpid(cupsd->pid_, &status, WNOHANG) == cupsd->pid_) {
      cupsd->pid_ = -1;
      return common::fail("cupsd ended at start-up; see " + dir + "/log/error_log");
    }
    // On a timeout pid_ stays set, so the destructor terminates the scheduler that is still
    // running.
    if (std::chrono::steady_clock::now() > deadline) {
      return common::fail(std::string("cupsd did not answer within 15 s"));
    }
    std::this_thread::sleep_for(20ms);
  }
  return cupsd;
}

PrivateCupsd::~PrivateCupsd() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Polls every 10 ms for up to 5 s after SIGTERM. After that, SIGKILL and a blocking waitpid
    // make sure the child is reaped.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  // The error_code overload keeps remove_all from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

common::Result<std::string> PrivateCupsd::run_tool(const std::vector<std::string>& argv) {
  int fds[2];
  // O_CLOEXEC keeps the read end out of the child. The write end reaches the child only through
  // the dup2 onto stdout, and the duplicated descriptor does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return common::fail(errno_text("pipe"));
  // CUPS_SERVER is set to the socket path, so the tool talks to this scheduler.
  auto pid = spawn(argv, {"CUPS_SERVER=" + socket_}, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t got;
  // All output is drained before waitpid, so a child with a lot of output cannot block on a full
  // pipe.
  while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (!pid) return common::fail(pid.error());
  int status = 0;
  ::waitpid(*pid, &status, 0);
  // Both a non-zero exit and death by a signal count as failure. The raw waitpid status is put
  // into the message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return common::fail(argv[0] + " failed (status " + std::to_string(status) + ")");
  }
  return out;
}

// -E enables the queue and has it accept jobs, -v points the socket backend at the loopback port,
// and -m raw sends job bytes through without a driver.
common::Result<void> PrivateCupsd::add_raw_queue(const std::string& name, int port) {
  auto ran = run_tool({"lpadmin", "-p", name, "-E", "-v",
                       "socket://127.0.0.1:" + std::to_string(port), "-m", "raw"});
  if (!ran) return common::fail(ran.error());
  return {};
}

common::Result<void> PrivateCupsd::reject_jobs(const std::string& name) {
  auto ran = run_tool({"cupsreject", name});
  if (!ran) return common::fail(ran.error());
  return {};
}

std::vector<CupsJob> PrivateCupsd::jobs(const std::string& queue) {
  std::vector<CupsJob> result;
  // Given a host that is a socket path, the CUPS client connects over that Unix socket. The
  // arguments ask for no encryption, blocking I/O and a 30000 ms timeout.
  http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr);
  // A failed connection gives an empty list, which looks the same as a queue that has had no jobs.
  if (http == nullptr) return result;
  cups_job_t* jobs = nullptr;
  std::vector<int> ids;
  // 0 means jobs of every user, and CUPS_WHICHJOBS_ALL includes ended jobs, which
  // PreserveJobHistory in the config keeps. A negative count skips the loop.
  const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < count; ++i) {
    ids.push_back(jobs[i].id);
    // A null title or format becomes an empty string. Only the completed state sets completed, so
    // canceled or aborted jobs read false.
    result.push_back({jobs[i].title ? jobs[i].title : "", jobs[i].format ? jobs[i].format : "",
                      jobs[i].state == IPP_JSTATE_COMPLETED});
  }
  cupsFreeJobs(count, jobs);
  httpClose(http);
  // Oldest first: job ids grow.
  std::vector<std::size_t> order(result.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return ids[a] < ids[b]; });
  std::vector<CupsJob> sorted;
  for (auto i : order) sorted.push_back(result[i]);
  return sorted;
}

}  // namespace test_support
