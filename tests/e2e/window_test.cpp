// The till's window as the X session sees it, with no window manager running, as on a till
// that starts the program straight from its X session: a close sent from outside (what a window
// manager's close button or Alt+F4 sends) ends the program and its web processes, and the
// full-screen window covers the whole screen, which here is larger than the window's own size.

#include <dirent.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "harness.h"
#include "x11_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kEndTimeout = 15s;
const nlohmann::json kScreen = {1366, 768};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold blanks and parentheses.
struct ProcStat {
  char state = '?';
  pid_t parent = 0;
};

std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) return std::nullopt;
  ProcStat stat;
  stat.state = text[close + 2];
  stat.parent = static_cast<pid_t>(std::stol(text.substr(close + 4)));
  return stat;
}

// Every living process started by `pid` or by one of its descendants: the web processes.
std::set<pid_t> descendants(pid_t pid) {
  std::map<pid_t, pid_t> parents;
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* entry = readdir(dir)) {
      const pid_t child = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
      if (child <= 0) continue;
      if (auto stat = read_stat(child)) parents[child] = stat->parent;
    }
    closedir(dir);
  }
  std::set<pid_t> found{pid};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [child, parent] : parents) {
      if (found.count(parent) && found.insert(child).second) grew = true;
    }
  }
  found.erase(pid);
  return found;
}

bool alive(pid_t pid) {
  const auto stat = read_stat(pid);
  return stat && stat->state != 'Z';
}

std::string listed(const std::set<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids) {
    text += ' ';
    text += std::to_string(pid);
  }
  return text;
}

TEST(TillWindow, ClosingTheWindowEndsTheTillWithItsWebProcesses) {
  Harness& h = Harness::get();
  auto run = h.start("window", {.program = h.programs().nuvro_pos, .args = {}, .env = {}});
  ASSERT_TRUE(run) << run.error();
  const pid_t till = run->process().pid();
  const auto shown = run->wait_for(h.server(), "size", kReportTimeout, pos_origin());
  ASSERT_TRUE(shown) << "the page never reported" << h.diagnostics(*run);
  const std::set<pid_t> helpers = descendants(till);
  ASSERT_FALSE(helpers.empty()) << "the till has no web processes to end";

  const auto closed = request_close(h.display().name(), till);
  ASSERT_TRUE(closed) << closed.error();
  const bool ended = wait_until([&] { return !run->process().running(); }, kEndTimeout);
  const auto status = run->process().wait_status();
  const bool helpers_ended = wait_until(
      [&] {
        for (pid_t pid : helpers) {
          if (alive(pid)) return false;
        }
        return true;
      },
      kEndTimeout);
  std::set<pid_t> left;
  for (pid_t pid : helpers) {
    if (alive(pid)) left.insert(pid);
  }
  run->stop();

  ASSERT_TRUE(ended) << "the till still runs after its window was closed" << h.diagnostics(*run);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << h.diagnostics(*run);
  EXPECT_TRUE(helpers_ended) << "web processes left behind:" << listed(left);
}

TEST(TillWindow, CoversTheWholeScreenWhenNoWindowManagerActsOnFullScreen) {
  Harness& h = Harness::get();
  auto display = h.start_display("1366x768");
  ASSERT_TRUE(display) << display.error();
  auto run =
      h.start("window", {.program = h.programs().nuvro_pos, .args = {}, .env = {}}, display->get());
  ASSERT_TRUE(run) << run.error();
  // The page reports once loaded and again on every resize; the last report is what it saw.
  std::optional<Report> last;
  while (auto seen = run->wait_for(h.server(), "size", last ? 3s : kReportTimeout, pos_origin())) {
    last = std::move(seen);
    if (last->data["inner"] == kScreen) break;
  }
  const auto geometry = toplevel_geometry((*display)->name(), run->process().pid());
  run->stop();

  ASSERT_TRUE(last) << "the page never reported" << h.diagnostics(*run);
  EXPECT_EQ(last->data["screen"], kScreen);
  EXPECT_EQ(last->data["inner"], kScreen) << "device pixel ratio " << last->data["ratio"];
  ASSERT_TRUE(geometry) << geometry.error();
  EXPECT_EQ(geometry->x, 0);
  EXPECT_EQ(geometry->y, 0);
  EXPECT_EQ(geometry->width, 1366);
  EXPECT_EQ(geometry->height, 768);
}

}  // namespace
}  // namespace e2e
