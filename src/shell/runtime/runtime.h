#pragma once
// The shell's async runtime: worker threads that run tasks, and one I/O thread on which a single
// libcurl multi handle carries every HTTP transfer of the process. A task that waits for the
// network is suspended and holds no thread; it continues on a worker (or on the thread that
// blocks on it) when its transfer ends. Idle, every thread of the runtime sleeps without
// waking up.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "shell/runtime/http.h"
#include "shell/runtime/task.h"

namespace shell {

// Where a suspended task continues once what it waits for has happened.
class Executor {
 public:
  virtual void post(std::coroutine_handle<> handle) = 0;

 protected:
  ~Executor() = default;
};

// Thrown by block_on when it is called from a thread that already drives tasks (a thread of the
// runtime, or a thread inside block_on): waiting there could wait for itself.
class BlockOnFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using HttpResult = common::Result<HttpResponse, HttpError>;

class HttpIo;

class AsyncRuntime {
 public:
  explicit AsyncRuntime(unsigned workers);
  // Fails every transfer still waiting (as Send), lets the workers finish what is queued, and
  // joins every thread.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // The process's one runtime, made on first use and never destroyed. Throws std::system_error
  // when its threads cannot be started (the next call tries again).
  static AsyncRuntime& shared();

  // Starts the task on a worker and returns at once; nobody waits for it. A fault that ends it
  // is reported on standard error and ends that task alone.
  void spawn(Task<void> task);

  // Drives the task to its end on the calling thread, which sleeps while the task waits, and
  // gives its value or rethrows its fault. Throws BlockOnFault, without running the task, when
  // called from a thread of any runtime or from inside another block_on.
  template <class T>
  T block_on(Task<T> task);

  // The exchange, carried by the I/O thread. Set-up failures answer at once (Builder).
  Task<HttpResult> fetch(HttpRequest request);

  // For a caller that knows no transfer will come for a long while (the update thread once its
  // check is over): as soon as no transfer is under way, the I/O side gives back what it keeps
  // from one transfer to the next (libcurl's multi handle with its reading of the trust store),
  // then the free pages of the process's heaps. The next transfer makes the handle and reads the
  // store again. Returns at once; when no transfer is under way, one started after this call
  // already finds the I/O side released.
  void release_idle_state();

 private:
  class WorkerPool;
  static void refuse_if_driving();
  static void drive(std::coroutine_handle<> root);

  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<HttpIo> io_;
};

// ---- block_on -------------------------------------------------------------------------------

namespace detail {

// The frame block_on drives; it stays suspended at its end so block_on can see that it ended.
struct BlockRoot {
  struct promise_type {
    BlockRoot get_return_object() noexcept {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
  };
  std::coroutine_handle<promise_type> handle;
};

template <class T>
BlockRoot await_into(Task<T> task, std::optional<T>& value, std::exception_ptr& fault) {
  try {
    value.emplace(co_await std::move(task));
  } catch (...) {
    fault = std::current_exception();
  }
}

inline BlockRoot await_void(Task<void> task, std::exception_ptr& fault) {
  try {
    co_await std::move(task);
  } catch (...) {
    fault = std::current_exception();
  }
}

}  // namespace detail

template <class T>
T AsyncRuntime::block_on(Task<T> task) {
  refuse_if_driving();
  std::exception_ptr fault;
  if constexpr (std::is_void_v<T>) {
    auto root = detail::await_void(std::move(task), fault);
    drive(root.handle);
    root.handle.destroy();
    if (fault) std::rethrow_exception(fault);
  } else {
    std::optional<T> value;
    auto root = detail::await_into(std::move(task), value, fault);
    drive(root.handle);
    root.handle.destroy();
    if (fault) std::rethrow_exception(fault);
    return std::move(*value);
  }
}

}  // namespace shell
