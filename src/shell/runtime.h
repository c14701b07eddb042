#pragma once
// The shell's async runtime: a fixed pool of worker threads. Tasks are fire-and-forget;
// block_on runs one task to its end on the calling thread's behalf.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(unsigned workers);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Queues a task; dropping what this returns neither waits for nor cancels the task.
  void spawn(std::function<void()> task);

  // Runs `task` on a worker and waits for it; gives its result.
  template <class F>
  auto block_on(F&& task) -> decltype(task()) {
    using R = decltype(task());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    spawn([promise, task = std::forward<F>(task)]() mutable {
      if constexpr (std::is_void_v<R>) {
        task();
        promise->set_value();
      } else {
        promise->set_value(task());
      }
    });
    return future.get();
  }

 private:
  void worker_loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace shell
