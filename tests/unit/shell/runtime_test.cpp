// The runtime's tasks, block_on and spawn, and the I/O side against a plain HTTP peer on
// loopback (the TLS exchange is tested in the integration tests).

#include "shell/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/test_env.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

Task<int> forty() {
  co_return 40;
}

Task<int> add_two() {
  const int base = co_await forty();
  co_return base + 2;
}

Task<int> fails() {
  throw std::runtime_error("boom");
  co_return 0;
}

Task<std::string> catches() {
  try {
    co_await fails();
  } catch (const std::runtime_error& e) {
    co_return std::string("caught ") + e.what();
  }
  co_return "not caught";
}

TEST(AsyncRuntimeTest, BlockOnGivesTheValueOfNestedTasks) {
  AsyncRuntime runtime(2);
  EXPECT_EQ(runtime.block_on(add_two()), 42);
  EXPECT_EQ(runtime.block_on(catches()), "caught boom");
}

TEST(AsyncRuntimeTest, BlockOnRethrowsTheFaultOfItsTask) {
  AsyncRuntime runtime(2);
  EXPECT_THROW(runtime.block_on(fails()), std::runtime_error);
  // The thread is free to block again afterwards.
  EXPECT_EQ(runtime.block_on(forty()), 40);
}

TEST(AsyncRuntimeTest, ADroppedTaskNeverRuns) {
  bool ran = false;
  auto body = [](bool& flag) -> Task<void> {
    flag = true;
    co_return;
  };
  { auto task = body(ran); }
  EXPECT_FALSE(ran);
}

TEST(AsyncRuntimeTest, SpawnRunsOnAWorkerAndAFaultEndsOnlyThatTask) {
  AsyncRuntime runtime(2);
  runtime.spawn([]() -> Task<void> {
    throw std::runtime_error("this task only");
    co_return;
  }());
  std::promise<std::thread::id> where;
  auto seen = where.get_future();
  runtime.spawn([](std::promise<std::thread::id>& out) -> Task<void> {
    out.set_value(std::this_thread::get_id());
    co_return;
  }(where));
  ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
  EXPECT_NE(seen.get(), std::this_thread::get_id());
}

TEST(AsyncRuntimeTest, BlockOnIsRefusedOnTheRuntimesThreads) {
  AsyncRuntime runtime(2);
  std::promise<std::string> outcome;
  auto seen = outcome.get_future();
  runtime.spawn([](AsyncRuntime& rt, std::promise<std::string>& out) -> Task<void> {
    try {
      rt.block_on(forty());
      out.set_value("ran");
    } catch (const BlockOnFault& fault) {
      out.set_value(std::string("refused: ") + fault.what());
    }
    co_return;
  }(runtime, outcome));
  ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(seen.get().rfind("refused: ", 0), 0u);

  // Nor inside a block_on of a plain thread: that thread is already driving a task.
  auto nested = [](AsyncRuntime& rt) -> Task<bool> {
    try {
      rt.block_on(forty());
    } catch (const BlockOnFault&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(runtime.block_on(nested(runtime)));
}

// ---- the I/O side ---------------------------------------------------------------------------

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

// A peer that takes connections into its backlog and never says a word.
using SilentPeer = test_support::LoopbackListener;

class PlainServer {
 public:
  PlainServer() {
    server_.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"ok\":true}", "application/json");
    });
    server_.Get("/error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(std::string(100000, 'x'), "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(300000, 'b'), "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~PlainServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(AsyncRuntimeFetchTest, ReadsTheWholeBodyOrDeclinesItAfterTheHead) {
  PlainServer server;
  AsyncRuntime runtime(2);
  auto ok = runtime.block_on(runtime.fetch(get(server.url("/ok"))));
  ASSERT_TRUE(ok) << ok.error().detail;
  EXPECT_EQ(ok->head.status, 200);
  EXPECT_EQ(ok->body, "{\"ok\":true}");
  EXPECT_EQ(ok->head.header("content-type").value_or(""), "application/json");

  HttpRequest request = get(server.url("/error"));
  request.on_head = [](const HttpResponseHead& head) { return head.status < 300; };
  auto declined = runtime.block_on(runtime.fetch(std::move(request)));
  ASSERT_TRUE(declined) << declined.error().detail;
  EXPECT_EQ(declined->head.status, 500);
  EXPECT_FALSE(declined->body_read);
  EXPECT_TRUE(declined->body.empty());
}

TEST(AsyncRuntimeFetchTest, ChunksSizeBoundAndAbort) {
  PlainServer server;
  AsyncRuntime runtime(2);
  std::size_t received = 0;
  HttpRequest streamed = get(server.url("/big"));
  streamed.on_chunk = [&received](std::string_view chunk) {
    received += chunk.size();
    return true;
  };
  auto whole = runtime.block_on(runtime.fetch(std::move(streamed)));
  ASSERT_TRUE(whole);
  EXPECT_EQ(received, 300000u);
  EXPECT_TRUE(whole->body.empty());

  HttpRequest bounded = get(server.url("/big"));
  bounded.max_body_bytes = 1000;
  auto too_large = runtime.block_on(runtime.fetch(std::move(bounded)));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().kind, HttpError::Kind::TooLarge);
  EXPECT_EQ(too_large.error().message(),
            "request or response body error for url (" + server.url("/big") + ")");

  // A body of declared length within the bound is held in room of that length, not in a buffer
  // grown by doubling (twice a large installer's size at the moment of the last copy).
  HttpRequest declared = get(server.url("/big"));
  declared.max_body_bytes = 1 << 20;
  auto held = runtime.block_on(runtime.fetch(std::move(declared)));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, std::string(300000, 'b'));
  EXPECT_EQ(held->body.capacity(), held->body.size());

  HttpRequest stopped = get(server.url("/big"));
  stopped.on_chunk = [](std::string_view) { return false; };
  auto aborted = runtime.block_on(runtime.fetch(std::move(stopped)));
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, HttpError::Kind::Aborted);

  // A callback that throws stops its own transfer; the I/O thread carries on.
  HttpRequest throwing = get(server.url("/big"));
  throwing.on_head = [](const HttpResponseHead&) -> bool { throw std::runtime_error("no"); };
  auto thrown = runtime.block_on(runtime.fetch(std::move(throwing)));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().kind, HttpError::Kind::Aborted);
  EXPECT_TRUE(runtime.block_on(runtime.fetch(get(server.url("/ok")))));
}

TEST(AsyncRuntimeFetchTest, ARefusedConnectionIsASendError) {
  const int port = test_support::refused_loopback_port();
  AsyncRuntime runtime(2);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x?a=1";
  auto refused = runtime.block_on(runtime.fetch(get(url)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Send);
  EXPECT_EQ(refused.error().message(), "error sending request for url (" + url + ")");
}

// Waiting transfers hold no thread: with two workers, 64 transfers to a silent peer leave a
// good exchange, started from a spawned task and from block_on, answering at once.
TEST(AsyncRuntimeFetchTest, TransfersWaitingForASilentPeerHoldNoThread) {
  SilentPeer silent;
  PlainServer server;
  AsyncRuntime runtime(2);
  std::atomic<int> ended{0};
  for (int i = 0; i < 64; ++i) {
    runtime.spawn([](AsyncRuntime& rt, std::string url, std::atomic<int>& done) -> Task<void> {
      (void)co_await rt.fetch(get(std::move(url)));
      ++done;
    }(runtime, "http://127.0.0.1:" + std::to_string(silent.port()) + "/never", ended));
  }
  std::this_thread::sleep_for(200ms);

  std::promise<int> status;
  auto seen = status.get_future();
  const auto started = std::chrono::steady_clock::now();
  runtime.spawn([](AsyncRuntime& rt, std::string url, std::promise<int>& out) -> Task<void> {
    auto answer = co_await rt.fetch(get(std::move(url)));
    out.set_value(answer ? answer->head.status : -1);
  }(runtime, server.url("/ok"), status));
  ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(seen.get(), 200);
  auto direct = runtime.block_on(runtime.fetch(get(server.url("/ok"))));
  ASSERT_TRUE(direct);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            test_support::at_once_beside_waiting_transfers(2s));
  EXPECT_EQ(ended.load(), 0);
  // Destroying the runtime fails the waiting transfers and lets their tasks end.
}

// A runtime that goes away fails what still waits; a task that then starts another transfer
// gets a failure at once instead of a runtime that is no longer there.
TEST(AsyncRuntimeFetchTest, ShuttingDownFailsWaitingAndLaterTransfers) {
  SilentPeer silent;
  std::vector<std::string> seen;
  std::mutex mutex;
  {
    AsyncRuntime runtime(1);
    runtime.spawn([](AsyncRuntime& rt, std::string url, std::vector<std::string>& out,
                     std::mutex& m) -> Task<void> {
      auto first = co_await rt.fetch(get(url));
      auto second = co_await rt.fetch(get(url));
      std::lock_guard lock(m);
      out.push_back(first ? "answered" : first.error().message());
      out.push_back(second ? "answered" : second.error().message());
    }(runtime, "http://127.0.0.1:" + std::to_string(silent.port()) + "/", seen, mutex));
    std::this_thread::sleep_for(100ms);
  }
  const std::string failed =
      "error sending request for url (http://127.0.0.1:" + std::to_string(silent.port()) + "/)";
  EXPECT_EQ(seen, (std::vector<std::string>{failed, failed}));
}

}  // namespace
}  // namespace shell
