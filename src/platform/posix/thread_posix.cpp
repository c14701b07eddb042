#include "platform/thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/system_error.h"

namespace platform {
namespace {

struct ThreadStart {
  std::function<void()> body;
  std::string name;  // empty: keep the inherited name
};

void* thread_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  // Named from inside, so the name is in place before the body can look at it.
  if (!start->name.empty()) ::pthread_setname_np(::pthread_self(), start->name.c_str());
  if (start->body) start->body();
  return nullptr;
}

// Owns the attributes for the few lines they are needed.
class ThreadAttr {
 public:
  ThreadAttr() : rc_(::pthread_attr_init(&attr_)) {}
  ~ThreadAttr() {
    if (rc_ == 0) ::pthread_attr_destroy(&attr_);
  }
  ThreadAttr(const ThreadAttr&) = delete;
  ThreadAttr& operator=(const ThreadAttr&) = delete;

  int init_error() const { return rc_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_;
  int rc_;
};

// Linux keeps 15 bytes of a thread name; a longer one would be refused as a whole.
constexpr std::size_t kMaxThreadName = 15;

common::Result<void> start_thread(ThreadAttr& attr, std::unique_ptr<ThreadStart> start,
                                  pthread_t* thread) {
  const int rc = ::pthread_create(thread, attr.get(), thread_main, start.get());
  if (rc != 0) return common::fail(system_error_text(rc));
  start.release();  // the thread owns it now
  return {};
}

}  // namespace

common::Result<void> run_on_thread_and_join(const char* name, std::size_t stack_bytes,
                                            std::function<void()> body) {
  ThreadAttr attr;
  if (attr.init_error() != 0) return common::fail(system_error_text(attr.init_error()));
  if (const int rc = ::pthread_attr_setstacksize(attr.get(), stack_bytes); rc != 0) {
    return common::fail(system_error_text(rc));
  }
  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  if (name != nullptr) start->name = std::string(name, ::strnlen(name, kMaxThreadName));

  pthread_t thread;
  if (auto started = start_thread(attr, std::move(start), &thread); !started) return started;
  if (const int rc = ::pthread_join(thread, nullptr); rc != 0) {
    return common::fail(system_error_text(rc));
  }
  return {};
}

common::Result<void> spawn_detached(std::function<void()> body) {
  ThreadAttr attr;
  if (attr.init_error() != 0) return common::fail(system_error_text(attr.init_error()));
  // Detached from birth: no window in which a handle exists that nobody will release.
  if (const int rc = ::pthread_attr_setdetachstate(attr.get(), PTHREAD_CREATE_DETACHED); rc != 0) {
    return common::fail(system_error_text(rc));
  }
  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  pthread_t thread;
  return start_thread(attr, std::move(start), &thread);
}

}  // namespace platform
