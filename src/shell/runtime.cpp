/*
 * Runs tasks on a fixed pool of threads that share one mutex-guarded queue: spawn appends and
 * wakes one worker, workers take tasks in order, and the destructor sets stopping_, wakes all and
 * joins them.
 */
#include "shell/runtime.h"

namespace shell {

AsyncRuntime::AsyncRuntime(unsigned workers) {
  // With no worker, queued tasks and block_on would wait forever.
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

AsyncRuntime::~AsyncRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void AsyncRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void AsyncRuntime::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Workers stop only once the queue is empty, so tasks queued before destruction still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so others can queue and take tasks meanwhile.
    task();
  }
}

}  // namespace shell
