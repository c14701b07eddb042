#pragma once
// The runtime's I/O side: one thread, one libcurl multi handle, every transfer of the process.

#include <coroutine>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/result.h"
#include "shell/runtime/runtime.h"

namespace shell {

struct Transfer;
struct TransferDeleter {
  void operator()(Transfer* transfer) const;
};
using TransferPtr = std::unique_ptr<Transfer, TransferDeleter>;

// Marks the calling thread as one of a runtime's own, where block_on is refused.
void mark_as_runtime_thread();

class HttpIo {
 public:
  // Throws std::system_error when the thread cannot be started, std::runtime_error when libcurl
  // cannot make its multi handle.
  HttpIo();
  ~HttpIo();  // stop(), if not yet done
  // Fails every transfer still under way and ends the I/O thread; transfers started later fail
  // at once.
  void stop();
  HttpIo(const HttpIo&) = delete;
  HttpIo& operator=(const HttpIo&) = delete;

  // A fresh client for one request, not yet started.
  common::Result<TransferPtr, HttpError> prepare(HttpRequest request);
  // Hands the transfer to the I/O thread; when it ends, `waiter` is posted to `executor`. The
  // caller keeps the transfer alive until then.
  void start(Transfer& transfer, Executor& executor, std::coroutine_handle<> waiter);
  static HttpResult take_result(Transfer& transfer);
  // See AsyncRuntime::release_idle_state.
  void release_when_idle();

 private:
  void loop();
  void finish(Transfer& transfer, int code);
  // Fails the transfers that their stall limits end; the milliseconds until one must next be
  // looked at.
  int end_stalled();
  // I/O thread, with mutex_ held: a fresh multi handle in place of the current one, which is
  // returned for the caller to clean up; null when none could be made (nothing changes then).
  void* renew_multi();

  void* multi_ = nullptr;          // CURLM*, kept out of this header; replaced only with mutex_
  std::vector<Transfer*> active_;  // I/O thread only
  std::mutex mutex_;
  std::vector<Transfer*> incoming_;
  bool stopping_ = false;
  bool release_requested_ = false;
  std::thread thread_;
};

}  // namespace shell
