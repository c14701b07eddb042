#pragma once
// The process-wide update status as a till finds it when it starts, for a test that goes through
// it (the commands and the update loop know no other store): emptied before the test and again
// after it, so that no test sees what another one left, in whatever order a binary runs them.

#include <mutex>

#include "update/update_status.h"

namespace test_support {

class FreshUpdateState {
 public:
  FreshUpdateState() { empty(); }
  ~FreshUpdateState() { empty(); }
  FreshUpdateState(const FreshUpdateState&) = delete;
  FreshUpdateState& operator=(const FreshUpdateState&) = delete;

 private:
  static void empty() {
    std::lock_guard<std::mutex> lock(update::UPDATE_STATE.mutex);
    update::UPDATE_STATE.record.reset();
  }
};

}  // namespace test_support
