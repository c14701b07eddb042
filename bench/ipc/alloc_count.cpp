// Heap allocations per page call of admission and dispatch, on the headless host with the
// till's real context, capability table and dispatcher:
//
//   nuvro-ipc-alloc [--calls=N] [--where]
//
// Every global operator new is counted while a measured step runs. The answer's sink discards
// the text, so what is counted is the step's own work plus the answer it hands over. --where
// prints the call stack of every allocation of one call of each step (symbolise the addresses
// with addr2line -f -i -C -e <program> on a build with debug information).

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/page_log.h"
#include "shell/admission.h"
#include "shell/app_shared.h"
#include "shell/origin.h"
#include "support/headless_app.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<bool> g_where{false};
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_bytes{0};
thread_local bool t_inside = false;  // backtrace() must not count or trace itself

void note(std::size_t size) {
  if (!g_counting.load(std::memory_order_relaxed) || t_inside) return;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  if (g_where.load(std::memory_order_relaxed)) {
    t_inside = true;
    void* frames[12];
    const int depth = backtrace(frames, 12);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "  -- new(%zu)\n", size);
    (void)!write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
    backtrace_symbols_fd(frames + 2, depth - 2, STDOUT_FILENO);  // not note() and operator new
    t_inside = false;
  }
}

void* allocate(std::size_t size, std::size_t align = 0) {
  note(size);
  void* p = align ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size ? size : 1);
  return p;
}

// Out of line, so that the compiler does not pair a free() it can see with the operator new
// it was given the pointer by.
[[gnu::noinline]] void release(void* p) noexcept {
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = allocate(size, static_cast<std::size_t>(align))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = allocate(size, static_cast<std::size_t>(align))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}

namespace {

constexpr std::string_view kPageUri = "https://nuvro.example/restaurant-pos";
constexpr std::string_view kWindow = "main";

struct Count {
  std::size_t total = 0, bytes = 0, least = SIZE_MAX, most = 0;
};

// `prepare` runs uncounted before each call; `step` is what is counted. One uncounted call
// first, so that what is made once per run (function-local statics) is not charged to a call.
Count measure(int calls, const std::function<void()>& prepare, const std::function<void()>& step) {
  Count count;
  prepare();
  step();
  for (int i = 0; i < calls; ++i) {
    prepare();
    const std::size_t before = g_allocations.load(), bytes_before = g_bytes.load();
    g_counting = true;
    step();
    g_counting = false;
    const std::size_t made = g_allocations.load() - before;
    count.total += made;
    count.bytes += g_bytes.load() - bytes_before;
    count.least = std::min(count.least, made);
    count.most = std::max(count.most, made);
  }
  return count;
}

void print(const char* what, const Count& c, int calls) {
  std::printf("%-58s %8.2f %6zu %6zu %10.1f\n", what, static_cast<double>(c.total) / calls, c.least,
              c.most, static_cast<double>(c.bytes) / calls);
}

void trace(const char* what, const std::function<void()>& prepare,
           const std::function<void()>& step) {
  std::printf("\n== allocations of one call: %s\n", what);
  std::fflush(stdout);
  prepare();
  g_where = true;
  g_counting = true;
  step();
  g_counting = false;
  g_where = false;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 100000;
  bool where = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) {
      calls = std::atoi(argv[i] + 8);
    } else if (std::strcmp(argv[i], "--where") == 0) {
      where = true;
    } else {
      std::fprintf(stderr, "usage: %s [--calls=N] [--where]\n", argv[0]);
      return 2;
    }
  }
  if (calls < 1) return 2;
  {
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now, outside any counted step
  }

  // The till's real context, capability table and dispatcher, as the unit tests run them.
  std::optional<testing_support::HeadlessApp> app;
  try {
    app.emplace(std::string(kPageUri));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::shared_ptr<shell::AppShared> shared = app->app().shared();

  const shell::CapabilityTable& table = shared->context.authority->capabilities;
  shell::OriginTracker pos_origin, other_origin;
  const shell::CallOrigin& pos = pos_origin.classify(kPageUri);
  const shell::CallOrigin& other = other_origin.classify("https://other.test/restaurant-pos");
  const auto grants = shell::admit(table, "app_version", kWindow, kWindow, pos);
  if (!grants || shell::admit(table, "app_version", kWindow, kWindow, other)) {
    std::fprintf(stderr, "the capability table does not admit app_version as expected\n");
    return 1;
  }

  std::size_t answers = 0, rejections = 0;
  auto sink = [&answers, &rejections](bool ok, std::string) {
    ++answers;
    if (!ok) ++rejections;
  };
  const std::string body = app->body("app_version", nlohmann::json::object());

  // Each call gets what the page-call layer hands the dispatcher, made uncounted.
  shell::Invoke call;
  auto prepare_invoke = [&] {
    call = shell::Invoke{};
    call.command = "app_version";
    call.args.json = nlohmann::json::object();
    call.webview_label = std::string(kWindow);
    call.grants = *grants;
    call.window = shell::Window(shared, std::string(kWindow));
    call.responder = shell::Responder(sink);
  };
  std::optional<shell::PageMessage> message;
  auto prepare_message = [&] {
    message.emplace(
        shell::PageMessage{body, kWindow, kWindow, kPageUri, pos, shell::Responder(sink)});
  };
  auto nothing = [] {};
  nlohmann::json value;
  auto prepare_value = [&] { value = bridge::app_version(); };

  struct Step {
    const char* what;
    std::function<void()> prepare, step;
  };
  const std::vector<Step> steps = {
      {"shell::admit, app_version from the till's page", nothing,
       [&] { (void)shell::admit(table, "app_version", kWindow, kWindow, pos); }},
      {"shell::admit, app_version from another origin (refused)", nothing,
       [&] { (void)shell::admit(table, "app_version", kWindow, kWindow, other); }},
      {"bridge::dispatch_command, app_version", prepare_invoke,
       [&] { (void)bridge::dispatch_command(call); }},
      {"  for comparison: bridge::app_version() (a JSON value)", nothing,
       [&] { (void)bridge::app_version(); }},
      {"  for comparison: dump() of that value (its text)", prepare_value,
       [&] { (void)value.dump(); }},
      {"PageCallRouter::handle, whole call (parse..answer)", prepare_message,
       [&] { shared->router->handle(std::move(*message)); }},
  };

  std::printf("heap allocations per call, over %d calls each (the answer's sink discards it)\n\n",
              calls);
  std::printf("%-58s %8s %6s %6s %10s\n", "step", "mean", "least", "most", "bytes");
  std::vector<Count> counts;
  for (const Step& s : steps) {
    counts.push_back(measure(calls, s.prepare, s.step));
    print(s.what, counts.back(), calls);
  }
  // Every counted call must be answered, and none refused: a refusal would count another path.
  std::printf("\nanswers delivered: %zu, of them rejections: %zu\n\n", answers, rejections);
  if (rejections > 0) {
    std::fprintf(stderr, "app_version was refused: the counts above are not of its path\n");
    return 1;
  }

  // The answer of app_version is one text longer than the string's own buffer: one allocation.
  constexpr std::size_t kAnswerAllocations = 1;
  auto verdict = [](const char* what, bool met, std::size_t most) {
    std::printf("%-58s %s (at most %zu per call)\n", what, met ? "met" : "MISSED", most);
  };
  verdict("admission allocates nothing", counts[0].most == 0 && counts[1].most == 0,
          std::max(counts[0].most, counts[1].most));
  verdict("dispatch allocates nothing beyond the answer's text",
          counts[2].most <= kAnswerAllocations, counts[2].most);
  if (where) {
    for (const Step& s : steps) trace(s.what, s.prepare, s.step);
  }
  return 0;
}
