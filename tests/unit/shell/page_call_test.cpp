// A page message through the shell: key check, origin, admission and hand-off.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/origin.h"
#include "shell/runtime/runtime.h"
#include "support/headless_app.h"
#include "support/test_env.h"

namespace {

using testing_support::HeadlessApp;
using testing_support::Reply;

std::string refusal(const std::string& name) {
  return "Command " + name + " not allowed by ACL";
}

// A second window, labelled "other", on the till's page: no grant names that label.
common::Result<void> open_other_window(HeadlessApp& app) {
  shell::WindowConfig other;
  other.label = "other";
  other.url = "https://nuvro.example/restaurant-pos";
  return app.backend().create_window(other);
}

TEST(PageCall, ACallWithAWrongKeyGetsNoAnswerAndItsLineShowsNoKey) {
  HeadlessApp app;
  const std::string forged_key(64, 'a');
  for (const std::string& body :
       {nlohmann::json{{"k", forged_key}, {"c", "app_version"}, {"a", {}}}.dump(),
        nlohmann::json{{"k", app.key().substr(0, 63)}, {"c", "app_version"}}.dump(),
        nlohmann::json{{"c", "app_version"}}.dump(),
        nlohmann::json{{"k", 5}, {"c", "app_version"}}.dump()}) {
    testing::internal::CaptureStderr();
    auto reply = app.post(body);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.answered) << body;
    EXPECT_NE(err.find("wrong IPC key"), std::string::npos) << err;
    EXPECT_EQ(err.find(app.key()), std::string::npos);
    EXPECT_EQ(err.find(forged_key), std::string::npos);
  }
}

// A malformed bytes payload only shows once the call is admitted: the shown page's own call.
TEST(PageCall, MalformedMessagesGetNoAnswer) {
  HeadlessApp app;
  for (const std::string& body :
       {std::string("not json"), std::string("[1,2]"), std::string("\"text\""),
        nlohmann::json{{"k", app.key()}, {"u", app.page_uri()}, {"c", "app_version"}, {"b", "***"}}
            .dump(),
        nlohmann::json{{"k", app.key()}, {"u", app.page_uri()}, {"c", "app_version"}, {"b", 12}}
            .dump()}) {
    testing::internal::CaptureStderr();
    auto reply = app.post(body);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.answered) << body;
  }
}

// Admission comes before anything of the arguments is read: every top-level document has the
// key, whatever its origin. A call that is not admitted is refused in so many words even when its
// arguments would not be read; the same arguments from the shown page get no answer.
TEST(PageCall, ACallThatIsNotAdmittedIsRefusedBeforeItsArgumentsAreRead) {
  HeadlessApp app;
  ASSERT_TRUE(open_other_window(app));
  const std::string k = "\"k\":\"" + app.key() + "\"";
  const std::string shown = "\"u\":\"https://nuvro.example/restaurant-pos\"";
  const std::string foreign = "\"u\":\"https://other.test/\"";
  const std::string malformed[] = {
      "\"a\":{\"x\":1e400}",  // beyond every number the arguments can hold
      "\"a\":[1e400]",       "\"b\":\"***\"", "\"b\":12", "\"b\":[1,2],\"a\":{}",
  };
  for (const std::string& args : malformed) {
    SCOPED_TRACE(args);
    const struct {
      const char* what;
      std::string body;
      const char* window;
      std::string refused_name;  // empty: admitted, so the arguments are read and refused
    } cases[] = {
        {"the shown page", "{" + k + "," + shown + ",\"c\":\"app_version\"," + args + "}", "main",
         ""},
        {"another document", "{" + k + "," + foreign + ",\"c\":\"app_version\"," + args + "}",
         "main", "app_version"},
        {"no document", "{" + k + ",\"c\":\"app_version\"," + args + "}", "main", "app_version"},
        {"another window", "{" + k + "," + shown + ",\"c\":\"app_version\"," + args + "}", "other",
         "app_version"},
        {"a name outside the table",
         "{" + k + "," + shown + ",\"c\":\"update_everything\"," + args + "}", "main",
         "update_everything"},
        {"a name that is no text", "{" + k + "," + shown + ",\"c\":[\"app_version\"]," + args + "}",
         "main", "[\"app_version\"]"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      testing::internal::CaptureStderr();
      const Reply reply = app.post(c.body, c.window);
      const std::string err = testing::internal::GetCapturedStderr();
      if (c.refused_name.empty()) {
        EXPECT_FALSE(reply.answered);
        EXPECT_NE(err.find("dropped a page call"), std::string::npos) << err;
      } else {
        ASSERT_TRUE(reply.answered);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, refusal(c.refused_name));
      }
    }
  }
}

struct OriginCase {
  const char* uri;
  bool admitted;
};

TEST(PageCall, OnlyTheMakersHttpsOriginsAndTheLocalPagesAreAdmitted) {
  const OriginCase cases[] = {
      {"https://nuvro.example/restaurant-pos", true},
      {"https://nuvro.example/restaurant-pos?mesa=4#cuenta", true},
      {"https://nuvro.example/", true},
      // Written otherwise than the engine writes it: read by nobody, so it matches no grant.
      {"https://nuvro.example:443/otra/ruta", false},
      {"https://evil.example\\@nuvro.example/restaurant-pos", false},
      {"https://NUVRO.example/restaurant-pos", false},
      {"https://a.nuvro.example/pos", true},
      {"https://a.b.nuvro.example/pos", true},
      {"till://localhost/index.html", true},
      {"till://elsewhere/index.html", false},
      {"till://localhost:8080/index.html", false},
      {"http://nuvro.example/restaurant-pos", false},
      {"https://evilnuvro.example/restaurant-pos", false},
      {"https://nuvro.example.evil.test/restaurant-pos", false},
      {"https://other.test/restaurant-pos", false},
      {"https://nuvro.example:8443/restaurant-pos", false},
      {"about:blank", false},
      {"", false},
  };
  HeadlessApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    app.navigate(c.uri);
    auto reply = app.call("app_version");
    ASSERT_TRUE(reply.answered);
    if (c.admitted) {
      EXPECT_TRUE(reply.ok) << reply.value.dump();
    } else {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.value, refusal("app_version"));
    }
  }
}

TEST(PageCall, ACallCountsAsTheShownPageOnlyWhenItsDocumentIsOfThatOrigin) {
  HeadlessApp app;
  struct {
    const char* shown;     // the engine's address of the web view
    const char* document;  // the document whose script sent the call
    bool admitted;
  } cases[] = {
      {"https://nuvro.example/restaurant-pos", "https://nuvro.example/restaurant-pos", true},
      // the page changed its own address (history API) but stayed on its origin
      {"https://nuvro.example/restaurant-pos#mesa", "https://nuvro.example/otra?x=1", true},
      {"https://nuvro.example/restaurant-pos", "https://nuvro.example:443/restaurant-pos", false},
      {"https://nuvro.example/restaurant-pos", "https://evil.example\\@nuvro.example/", false},
      // a leaving page calling after the window has moved on to the maker's page
      {"https://nuvro.example/restaurant-pos", "https://evilnuvro.example/", false},
      {"https://nuvro.example/restaurant-pos", "http://nuvro.example/restaurant-pos", false},
      {"https://nuvro.example/restaurant-pos", "https://nuvro.example:8443/", false},
      {"https://nuvro.example/restaurant-pos", "https://a.nuvro.example/", false},
      {"https://nuvro.example/restaurant-pos", "not a url", false},
      {"till://localhost/index.html", "till://localhost/", true},
      {"till://localhost/index.html", "till://elsewhere/", false},
      {"till://localhost/index.html", "https://nuvro.example/restaurant-pos", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " <- " + c.document);
    app.navigate(c.shown);
    auto reply = app.post(app.body_from(c.document, "app_version", {}));
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.ok, c.admitted) << reply.value.dump();
  }
  auto unnamed = app.post(nlohmann::json{{"k", app.key()}, {"c", "app_version"}}.dump());
  ASSERT_TRUE(unnamed.answered);
  EXPECT_EQ(unnamed.value, refusal("app_version"));
}

TEST(PageCall, NamesOutsideTheTableAreRefusedNotReportedMissing) {
  HeadlessApp app;
  for (const char* name :
       {"App_version", "app_version ", "LOG_JS", "plugin:window|close", "plugin:updater|check",
        "plugin:window|set_title", "plugin:app|exit", "nothing_at_all", "plugin:", ""}) {
    auto reply = app.call(name);
    ASSERT_TRUE(reply.answered) << name;
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, refusal(name));
  }
}

TEST(PageCall, AWindowWithAnotherLabelIsRefused) {
  HeadlessApp app;
  ASSERT_TRUE(open_other_window(app));
  auto reply = app.post(app.body("app_version", {}), "other");
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.value, refusal("app_version"));
}

// The page's own message is read without a full JSON parse; every other spelling of the same
// message must get the same answer, and nothing malformed may get one.
TEST(PageCall, EverySpellingOfAMessageGetsTheSameAnswer) {
  HeadlessApp app;
  const std::string k = "\"" + app.key() + "\"";
  const std::string u = "\"https://nuvro.example/restaurant-pos\"";
  const std::string escaped_u = "\"https:\\/\\/nuvro.example\\/restaurant-pos\"";
  for (std::string args : {"{}", "{\"level\":5}", "{\"level\":null,\"message\":\"m\"}",
                           "{\"level\":\"\\u0000\"}", "[]", "7", "\"text\"", "null"}) {
    for (std::string name : {"app_version", "log_js", "App_version"}) {
      SCOPED_TRACE(name + " " + args);
      const std::string c = "\"" + name + "\"";
      char first[8];
      std::snprintf(first, sizeof first, "\\u%04x", name[0]);
      const std::string escaped_c = "\"" + std::string(first) + name.substr(1) + "\"";
      const Reply expected =
          app.post("{\"k\":" + k + ",\"u\":" + u + ",\"c\":" + c + ",\"a\":" + args + "}");
      ASSERT_TRUE(expected.answered);
      for (const std::string& other : {
               "{\"c\":" + c + ",\"a\":" + args + ",\"k\":" + k + ",\"u\":" + u + "}",
               "{ \"k\" : " + k + " , \"u\" : " + u + " , \"c\" : " + c + " , \"a\" : " + args +
                   " }\n",
               "{\"k\":" + k + ",\"u\":" + escaped_u + ",\"c\":" + c + ",\"a\":" + args + "}",
               "{\"k\":" + k + ",\"u\":" + u + ",\"c\":" + escaped_c + ",\"a\":" + args + "}",
               "{\"k\":" + k + ",\"u\":" + u + ",\"c\":" + c + ",\"a\":" + args + ",\"z\":1}",
               "{\"\\u006b\":" + k + ",\"\\u0075\":" + u + ",\"\\u0063\":" + c +
                   ",\"\\u0061\":" + args + "}",
               "{\"\\u006B\":" + k + ",\"u\":" + u + ",\"c\":" + c + ",\"a\":" + args + "}",
               // Of two members of one name the last counts, for admission as for the rest.
               "{\"k\":" + k + ",\"u\":\"https://other.test/\",\"c\":\"update_apply_now\",\"a\":" +
                   args + ",\"\\u0075\":" + u + ",\"c\":" + c + "}",
               "{\"k\":\"x\",\"k\":" + k + ",\"u\":" + u + ",\"c\":" + c + ",\"a\":" + args + "}",
           }) {
        const Reply reply = app.post(other);
        ASSERT_TRUE(reply.answered) << other;
        EXPECT_EQ(reply.ok, expected.ok) << other;
        EXPECT_EQ(reply.value, expected.value) << other;
      }
    }
  }
}

// A bytes payload is read once the call is admitted, in every spelling of its message.
TEST(PageCall, ABytesPayloadIsReadOnceTheCallIsAdmitted) {
  HeadlessApp app;
  const std::string k = "\"" + app.key() + "\"";
  const std::string u = "\"" + app.page_uri() + "\"";
  const std::string bytes_refusal =
      "invalid args `level` for command `log_js`: command log_js expected a value for key level "
      "but the IPC call used a bytes payload";
  for (const std::string& body : {
           app.bytes_body("log_js", "aGk="),
           "{\"b\":\"aGk=\",\"c\":\"log_js\",\"u\":" + u + ",\"k\":" + k + "}",
           "{\"\\u006b\":" + k + ",\"\\u0075\":" + u +
               ",\"\\u0063\":\"log_js\",\"\\u0062\":\"aGk=\"}",
           "{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"log_js\",\"a\":{},\"b\":\"aGk=\"}",
       }) {
    const Reply reply = app.post(body);
    ASSERT_TRUE(reply.answered) << body;
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, bytes_refusal) << body;
  }
  app.navigate("https://other.test/restaurant-pos");
  const Reply foreign = app.post(app.bytes_body("log_js", "aGk="));
  ASSERT_TRUE(foreign.answered);
  EXPECT_EQ(foreign.value, refusal("log_js"));
}

TEST(PageCall, AMessageInThePagesOwnOrderIsCheckedLikeAnyOther) {
  HeadlessApp app;
  const std::string k = "\"" + app.key() + "\"";
  const std::string u = "\"https://nuvro.example/restaurant-pos\"";
  auto page = [&](const std::string& key, const std::string& document, const std::string& command,
                  const std::string& args) {
    return "{\"k\":" + key + ",\"u\":" + document + ",\"c\":" + command + ",\"a\":" + args + "}";
  };
  // Answered, and how.
  const Reply ok = app.post(page(k, u, "\"app_version\"", "{}"));
  ASSERT_TRUE(ok.answered);
  EXPECT_EQ(ok.value.dump(), R"({"platform":"windows","version":"1.2.5"})");
  const Reply foreign =
      app.post(page(k, "\"https://evilnuvro.example/\"", "\"app_version\"", "{}"));
  ASSERT_TRUE(foreign.answered);
  EXPECT_EQ(foreign.value, refusal("app_version"));
  const Reply missing_args = app.post("{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"app_version\"}");
  EXPECT_TRUE(missing_args.answered && missing_args.ok);

  // Never answered.
  const std::string wrong_key = "\"" + std::string(app.key().size(), '0') + "\"";
  const std::string never[] = {
      page(wrong_key, u, "\"app_version\"", "{}"),
      page("\"" + app.key().substr(1) + "\"", u, "\"app_version\"", "{}"),
      page(k, u, "\"app_version\"", "{}") + "x",
      page(k, u, "\"app_version\"", "{}}"),
      page(k, u, "\"app_version\"", ""),
      page(k, u, "\"app_version\"", "{"),
      page(k, u, "\"app\nversion\"", "{}"),
      // The parser would skip the mark and stop at the NUL, but neither belongs in the message.
      page(k, u, "\"app_version\"", "\xEF\xBB\xBF{}"),
      page(k, u, "\"app_version\"", std::string("{}\0", 3)),
      page(k, u, "\"app_version\"", "{}") + std::string("\0x", 2),
      "{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"app_version\",\"a\":",
      "{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"app_version\"",
      "{\"k\":" + k,
      "{\"k\":\"",
      "{\"k\":\"}",
  };
  for (const std::string& body : never) {
    testing::internal::CaptureStderr();
    const Reply reply = app.post(body);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.answered) << body;
    EXPECT_NE(err.find("dropped a page call"), std::string::npos) << body;
    EXPECT_EQ(err.find(app.key()), std::string::npos);
  }
}

// The way the update commands answer: the handler moves the call into a task of the shell's
// runtime, and the answer comes from a worker thread, after the handler has returned.
shell::Task<void> answer_twice(shell::Invoke call, std::shared_ptr<std::promise<void>> done) {
  {
    // The call, and with it the application, goes before the test may end.
    shell::Invoke held = std::move(call);
    held.responder.resolve({{"ok", true}});
    held.responder.reject("late");  // a second answer is dropped
  }
  done->set_value();
  co_return;
}

TEST(PageCall, AnswersGivenOnAnotherThreadStillReachThePage) {
  auto task_done = std::make_shared<std::promise<void>>();
  HeadlessApp app("https://nuvro.example/restaurant-pos", [task_done](shell::Invoke& call) {
    if (call.command != "update_check") return false;
    auto& runtime = shell::take_app(call).runtime();
    runtime.spawn(answer_twice(std::move(call), task_done));
    return true;
  });
  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> answers;
  app.backend().post_page_message(
      "main", app.body("update_check", {}), [&](bool ok, std::string json) {
        std::lock_guard lock(mutex);
        answers.emplace_back((ok ? "1" : "0") + json, std::this_thread::get_id());
      });
  ASSERT_EQ(task_done->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  app.backend().run_pending();
  std::lock_guard lock(mutex);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, R"(1{"ok":true})");
  EXPECT_NE(answers[0].second, std::this_thread::get_id());
}

// A call with the right key always settles, whatever its name: a name that is no string, or
// that holds what UTF-8 cannot (a lone surrogate of the page's string, a byte written by hand),
// is refused like any other name outside the table.
TEST(PageCall, ACallWithTheRightKeyIsAnsweredWhateverItsName) {
  HeadlessApp app;
  const std::string k = "\"" + app.key() + "\"";
  const std::string u = "\"https://nuvro.example/restaurant-pos\"";
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string body;
    std::string refused_name;
  } cases[] = {
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"\\ud800\",\"a\":{}}", fffd},
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"app_version\\udfff\",\"a\":{}}",
       "app_version" + fffd},
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"\\udc00\\ud800x\",\"a\":{}}", fffd + fffd + "x"},
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"app_version\xff\",\"a\":{}}",
       "app_version" + fffd},
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"\xC3\",\"a\":{}}", fffd},
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":7,\"a\":{}}", "7"},
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":null}", "null"},
      {"{\"k\":" + k + ",\"u\":" + u + ",\"c\":[\"app_version\"]}", "[\"app_version\"]"},
      {"{\"k\":" + k + ",\"u\":" + u + "}", ""},
      {"{\"k\":" + k + "}", ""},
      // A document that is not UTF-8 is no document of the shown page.
      {"{\"k\":" + k + ",\"u\":\"https://nuvro.example/\xc3\",\"c\":\"app_version\",\"a\":{}}",
       "app_version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Reply reply = app.post(c.body);
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, refusal(c.refused_name));
  }
  // A surrogate pair is one character, not two halves to replace.
  const Reply pair = app.post("{\"k\":" + k + ",\"u\":" + u + ",\"c\":\"\\ud83d\\ude00\"}");
  EXPECT_EQ(pair.value, refusal("\xF0\x9F\x98\x80"));
}

TEST(PageCall, APageLogMessageWithALoneSurrogateIsWrittenWithReplacementCharacters) {
  test_support::TempDir tmp;
  test_support::ScopedEnv env;
  env.set("LOCALAPPDATA", tmp.path());
  HeadlessApp app;
  const std::string k = "\"" + app.key() + "\"";
  const std::string u = "\"https://nuvro.example/restaurant-pos\"";
  const Reply reply = app.post("{\"k\":" + k + ",\"u\":" + u +
                               ",\"c\":\"log_js\",\"a\":{\"level\":\"warn\\udbff\","
                               "\"message\":\"a\\ud800b\\ud83d\\ude00\xff\"}}");
  ASSERT_TRUE(reply.answered);
  EXPECT_TRUE(reply.ok) << reply.value.dump();
  const auto log = test_support::read_file(tmp / "NUVRO/pos-desktop.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("] js [warn\xEF\xBF\xBD]: a\xEF\xBF\xBD"
                      "b\xF0\x9F\x98\x80\xEF\xBF\xBD\n"),
            std::string::npos)
      << *log;
}

// Every frame of the window can post to the shell, and only the key is private. Nesting far
// deeper than a thread's stack has frames for, and texts far longer than any call, under each
// member of the message: without the right key nothing is answered, with it the nesting is
// refused in so many words; either way the till goes on and answers the next call.
TEST(PageCall, DeepOrHugeMessagesAreRefusedAndTheNextCallIsAnswered) {
  constexpr std::size_t kDeep = 200000;
  const std::string arrays = std::string(kDeep, '[') + std::string(kDeep, ']');
  std::string objects;
  for (std::size_t i = 0; i < kDeep; ++i) objects += "{\"x\":";
  objects += "null" + std::string(kDeep, '}');
  const std::string huge_text = "\"" + std::string(8 << 20, 'x') + "\"";
  const std::string too_deep =
      "invalid call message: arrays and objects nest deeper than 128 levels";

  HeadlessApp app;
  const std::string right = "\"" + app.key() + "\"";
  const std::string wrong = "\"" + std::string(64, '0') + "\"";
  const std::string u = ",\"u\":\"https://nuvro.example/restaurant-pos\"";
  enum class Outcome { Dropped, TooDeep, Answered };
  const struct {
    const char* what;
    std::string body;  // "@" stands for the key's member
    Outcome with_right_key;
  } cases[] = {
      {"arrays under c", "{@" + u + ",\"c\":" + arrays + ",\"a\":{}}", Outcome::TooDeep},
      {"objects under c", "{@" + u + ",\"c\":" + objects + "}", Outcome::TooDeep},
      {"huge text under c", "{@" + u + ",\"c\":" + huge_text + "}", Outcome::Answered},
      {"arrays under a", "{@" + u + ",\"c\":\"app_version\",\"a\":" + arrays + "}",
       Outcome::TooDeep},
      {"objects under a", "{@" + u + ",\"c\":\"log_js\",\"a\":" + objects + "}", Outcome::TooDeep},
      {"huge text under a", "{@" + u + ",\"c\":\"app_version\",\"a\":" + huge_text + "}",
       Outcome::Answered},
      // In the page's own order, the one the fast reader takes.
      {"arrays in the arguments", "{@" + u + ",\"c\":\"app_version\",\"a\":{\"x\":" + arrays + "}}",
       Outcome::TooDeep},
      // After the right key, a "k" that is no text is the one the message holds.
      {"arrays under k", "{@,\"k\":" + arrays + u + ",\"c\":\"app_version\"}", Outcome::Dropped},
      {"objects under k", "{@,\"k\":" + objects + u + ",\"c\":\"app_version\"}", Outcome::Dropped},
      {"huge text under k", "{@,\"k\":" + huge_text + u + ",\"c\":\"app_version\"}",
       Outcome::Dropped},
  };
  for (const auto& c : cases) {
    for (const std::string* key : {static_cast<const std::string*>(nullptr), &wrong, &right}) {
      SCOPED_TRACE(std::string(c.what) + (key == nullptr  ? ", no key"
                                          : key == &wrong ? ", wrong key"
                                                          : ", right key"));
      std::string body = c.body;
      const std::size_t at = body.find('@');
      if (key == nullptr) {
        body.erase(at, body[at + 1] == ',' ? 2 : 1);
        if (body[at - 1] == ',') body.erase(at - 1, 1);
      } else {
        body.replace(at, 1, "\"k\":" + *key);
      }
      testing::internal::CaptureStderr();
      const Reply reply = app.post(body);
      const std::string err = testing::internal::GetCapturedStderr();
      const Outcome outcome = key == &right ? c.with_right_key : Outcome::Dropped;
      EXPECT_EQ(reply.answered, outcome != Outcome::Dropped);
      if (outcome == Outcome::Dropped) {
        EXPECT_NE(err.find("dropped a page call: wrong IPC key"), std::string::npos) << err;
      } else if (outcome == Outcome::TooDeep) {
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, too_deep);
      }
      const Reply next = app.call("app_version");
      ASSERT_TRUE(next.answered && next.ok);
      EXPECT_EQ(next.value.dump(), R"({"platform":"windows","version":"1.2.5"})");
    }
  }
}

// A message without the key costs one pass over its text, whatever its members' names hold: no
// name is decoded to tell whether it is the key's. Every name here is an escaped spelling of the
// key's, and none of them holds a text; the other message has names of the same length as written.
TEST(PageCall, AMessageWithoutTheKeyCostsOnePassWhateverItsNamesHold) {
  HeadlessApp app;
  const auto message = [](std::string_view member) {
    constexpr std::size_t kBytes = 32 << 20;
    std::string body = "{";
    body.reserve(kBytes + 64);
    while (body.size() < kBytes) body.append(member).append(",");
    return body + "\"c\":\"app_version\"}";
  };
  const std::string escaped = message("\"\\u006b\":0");
  const std::string plain = message("\"k_____\":0");
  ASSERT_EQ(escaped.size(), plain.size());
  const auto fastest = [&](const std::string& body) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
      testing::internal::CaptureStderr();
      const auto start = std::chrono::steady_clock::now();
      const Reply reply = app.post(body);
      best = std::min(best, std::chrono::steady_clock::now() - start);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(reply.answered);
      EXPECT_NE(err.find("dropped a page call: wrong IPC key"), std::string::npos) << err;
    }
    return best;
  };
  const auto plain_time = fastest(plain);
  const auto escaped_time = fastest(escaped);
  std::printf("32 MB without the key: plain names %lld ms, escaped names %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(plain_time).count()),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(escaped_time).count()));
  EXPECT_LT(escaped_time, 2 * plain_time + std::chrono::milliseconds(50));
}

// The message itself is the outermost level: arguments may nest to one level less.
TEST(PageCall, NestingUpToTheLimitIsReadAndOneLevelMoreIsRefused) {
  test_support::TempDir tmp;
  test_support::ScopedEnv env;
  env.set("LOCALAPPDATA", tmp.path());
  HeadlessApp app;
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // The message, the arguments and 126 arrays: 128 levels.
  const std::string head = "{\"k\":\"" + app.key() + "\",\"u\":\"" + app.page_uri() +
                           "\",\"c\":\"log_js\",\"a\":{\"level\":\"info\",\"message\":\"m\",\"x\":";
  const Reply deepest = app.post(head + nested(126) + "}}");
  ASSERT_TRUE(deepest.answered);
  EXPECT_TRUE(deepest.ok) << deepest.value.dump();
  const Reply deeper = app.post(head + nested(127) + "}}");
  ASSERT_TRUE(deeper.answered);
  EXPECT_FALSE(deeper.ok);
  EXPECT_EQ(deeper.value, "invalid call message: arrays and objects nest deeper than 128 levels");
}

// The origin a tracker gives points into the tracker; a copy's would point into the original.
TEST(OriginTracker, IsNeitherCopiedNorAssigned) {
  EXPECT_FALSE(std::is_copy_constructible_v<shell::OriginTracker>);
  EXPECT_FALSE(std::is_copy_assignable_v<shell::OriginTracker>);
}

TEST(PageCall, TheKeyIsFilledIntoThePageScriptsOnly) {
  HeadlessApp app;
  auto scripts = app.app().shared()->router->page_api_scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find(app.key()), std::string::npos);
  EXPECT_EQ(scripts[0].find(shell::kIpcKeyPlaceholder), std::string::npos);
  EXPECT_EQ(app.key().size(), 64u);
  HeadlessApp second;
  EXPECT_NE(app.key(), second.key());
}

}  // namespace
