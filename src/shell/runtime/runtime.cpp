#include "shell/runtime/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/runtime/http_io.h"

namespace shell {
namespace {

constexpr const char* kBlockOnRefused =
    "block_on called from a thread that is already driving tasks; it would wait for itself";

// The executor of the task running on this thread; null outside the runtime and block_on.
thread_local Executor* tls_executor = nullptr;
// Set on the threads of a runtime and while a thread is inside block_on.
thread_local bool tls_driving = false;

void report_fault(const char* what) {
  std::fprintf(stderr, "till: a task ended with a fault: %s\n", what);
  std::fflush(stderr);
}

// A spawned task's root frame: it frees itself at its end and keeps a fault to that task.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { report_fault("unknown"); }
  };
  std::coroutine_handle<promise_type> handle;
};

Detached run_detached(Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& fault) {
    report_fault(fault.what());
  } catch (...) {
    report_fault("unknown");
  }
}

// The queue of a thread inside block_on: only that thread resumes what is posted here.
class LocalExecutor final : public Executor {
 public:
  void post(std::coroutine_handle<> handle) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(handle);
    wake_.notify_one();
  }
  std::coroutine_handle<> wait_next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty(); });
    auto next = queue_.front();
    queue_.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::coroutine_handle<>> queue_;
};

}  // namespace

void mark_as_runtime_thread() {
  tls_driving = true;
}

class AsyncRuntime::WorkerPool final : public Executor {
 public:
  explicit WorkerPool(unsigned count) {
    try {
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~WorkerPool() { stop(); }

  void post(std::coroutine_handle<> handle) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(handle);
    }
    wake_.notify_one();
  }

  // Workers finish what is queued before they leave, so no frame is left half-run.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  void run() {
    tls_driving = true;
    tls_executor = this;
    for (;;) {
      std::coroutine_handle<> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = queue_.front();
        queue_.pop_front();
      }
      next.resume();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::coroutine_handle<>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

AsyncRuntime::AsyncRuntime(unsigned workers)
    : workers_(std::make_unique<WorkerPool>(std::max(1u, workers))),
      io_(std::make_unique<HttpIo>()) {}

// The I/O side stops first: it fails what still waits, and the workers then run those tasks on
// (a fetch they start now fails at once). Both stay in place while they stop, so a task that
// runs on meanwhile still finds them.
AsyncRuntime::~AsyncRuntime() {
  io_->stop();
  workers_->stop();
}

AsyncRuntime& AsyncRuntime::shared() {
  // Never destroyed: threads still inside a check when the process ends must find it there.
  static AsyncRuntime* const runtime =
      new AsyncRuntime(std::max(2u, std::min(8u, std::thread::hardware_concurrency())));
  return *runtime;
}

void AsyncRuntime::spawn(Task<void> task) {
  workers_->post(run_detached(std::move(task)).handle);
}

void AsyncRuntime::release_idle_state() {
  io_->release_when_idle();
}

void AsyncRuntime::refuse_if_driving() {
  if (tls_driving) throw BlockOnFault(kBlockOnRefused);
}

void AsyncRuntime::drive(std::coroutine_handle<> root) {
  LocalExecutor local;
  tls_driving = true;
  tls_executor = &local;
  root.resume();
  while (!root.done()) local.wait_next().resume();
  tls_executor = nullptr;
  tls_driving = false;
}

// ---- fetch ----------------------------------------------------------------------------------

namespace {

struct TransferAwaiter {
  HttpIo& io;
  Transfer& transfer;
  Executor& fallback;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    io.start(transfer, tls_executor ? *tls_executor : fallback, waiter);
  }
  HttpResult await_resume() { return HttpIo::take_result(transfer); }
};

}  // namespace

Task<HttpResult> AsyncRuntime::fetch(HttpRequest request) {
  auto transfer = io_->prepare(std::move(request));
  if (!transfer) co_return common::fail(std::move(transfer).error());
  co_return co_await TransferAwaiter{*io_, *transfer.value(), *workers_};
}

}  // namespace shell
