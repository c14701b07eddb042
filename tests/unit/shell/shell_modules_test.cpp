// The path, event and resources modules and the application module's listeners, as the page
// reaches them on the headless host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/working_folder.h"
#include "support/headless_app.h"
#include "support/test_env.h"

namespace {

using nlohmann::json;
using testing_support::HeadlessApp;

// One command for the headless app: its JSON arguments, whether the reply must succeed, and the
// value expected in the reply. On failure, that value is the error message.
struct CallCase {
  const char* command;
  json args;
  bool ok;
  json answer;
};

// Sends each case in order through app.call and checks the reply. SCOPED_TRACE labels failures
// with the command and its dumped arguments. The ASSERT on answered returns from this helper, so
// the cases after an unanswered call are skipped.
void expect_answers(HeadlessApp& app, const std::vector<CallCase>& cases) {
  for (const CallCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto reply = app.call(c.command, c.args);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(json(reply.value), c.answer);
  }
}

TEST(PathModule, PureOperations) {
  HeadlessApp app;
  expect_answers(
      app,
      {
          {"plugin:path|basename", {{"path", "/srv/till/pos.log"}}, true, "pos.log"},
          {"plugin:path|basename", {{"path", "/srv/till/pos.log"}, {"ext", ".log"}}, true, "pos"},
          {"plugin:path|dirname", {{"path", "/srv/till/pos.log"}}, true, "/srv/till"},
          {"plugin:path|extname", {{"path", "recibo.pdf"}}, true, "pdf"},
          {"plugin:path|extname", {{"path", "LEEME"}}, true, ""},
          {"plugin:path|is_absolute", {{"path", "/srv"}}, true, true},
          {"plugin:path|is_absolute", {{"path", "srv"}}, true, false},
          {"plugin:path|normalize", {{"path", "/a/./b/../c//d"}}, true, "/a/c/d"},
          {"plugin:path|join", {{"paths", {"/srv", "till", "../logs"}}}, true, "/srv/logs"},
          {"plugin:path|resolve", {{"paths", {"/srv", "/etc", "x/"}}}, true, "/etc/x"},
      });
  auto relative = app.call("plugin:path|resolve", {{"paths", {"recibos"}}});
  ASSERT_TRUE(relative.ok);
  // A relative path resolves under the folder reported by platform::working_folder, which the test
  // dereferences as present.
  EXPECT_EQ(relative.value, *platform::working_folder() + "/recibos");
}

TEST(PathModule, KnownFolders) {
  test_support::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", "/xdg/config");
  env.set("XDG_DATA_HOME", "/xdg/data");
  HeadlessApp app;
  const std::string id = "com.nuvro.restaurantpos";
  // ScopedEnv sets the XDG variables before the app is built. config and localData answer them
  // directly. The app folders add the application identifier, with a given path normalized under
  // it. An unknown name fails, listing the known ones in sorted order.
  expect_answers(
      app, {
               {"plugin:path|resolve_directory", {{"directory", "config"}}, true, "/xdg/config"},
               {"plugin:path|resolve_directory", {{"directory", "localData"}}, true, "/xdg/data"},
               {"plugin:path|resolve_directory",
                {{"directory", "appConfig"}},
                true,
                "/xdg/config/" + id},
               {"plugin:path|resolve_directory",
                {{"directory", "appLocalData"}, {"path", "updates/../x"}},
                true,
                "/xdg/data/" + id + "/x"},
               {"plugin:path|resolve_directory",
                {{"directory", "desktop"}},
                false,
                "unknown directory `desktop`; the known ones are appConfig, appLocalData, config, "
                "localData"},
           });
  // With neither XDG_CONFIG_HOME nor HOME set, appConfig has no base, and the call fails with a
  // message naming the folder.
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  expect_answers(app, {{"plugin:path|resolve_directory",
                        {{"directory", "appConfig"}},
                        false,
                        "the system gives no folder for `appConfig`"}});
}

// Each refusal names the argument and the command. A non-object argument list is refused as a
// whole. resolve_external_bin fails for a name with no shipped binary.
TEST(PathModule, RefusesMissingAndMistypedArguments) {
  HeadlessApp app;
  expect_answers(
      app,
      {
          {"plugin:path|basename", json::object(), false,
           "invalid args `path` for command `plugin:path|basename`: command "
           "plugin:path|basename missing required key path"},
          {"plugin:path|dirname",
           {{"path", 5}},
           false,
           "invalid args `path` for command `plugin:path|dirname`: invalid type: integer `5`, "
           "expected a string"},
          {"plugin:path|join",
           {{"paths", {"a", 1}}},
           false,
           "invalid args `paths` for command `plugin:path|join`: expected a list of strings"},
          {"plugin:path|resolve",
           {{"paths", "a"}},
           false,
           "invalid args `paths` for command `plugin:path|resolve`: expected a list of strings"},
          {"plugin:path|normalize", json::array({"a"}), false,
           "invalid args for command `plugin:path|normalize`: expected an object of named "
           "arguments"},
          {"plugin:path|resolve_external_bin",
           {{"name", "impresora"}},
           false,
           "no external binary `impresora` ships with this till"},
      });
}

// Fixture holding one headless app. An emitted event reaches a page as a script evaluated in its
// window, and delivered reads those scripts.
class EventModule : public ::testing::Test {
 protected:
  // label must name an existing window, since the result of window is dereferenced without a
  // check.
  std::vector<std::string>& delivered(const char* label = "main") {
    return app.backend().window(label)->evaluated;
  }
  // Registers handler for event through the given command and returns the listener id from the
  // reply. If the reply is not an unsigned number it returns 0, so the test carries on after the
  // recorded failure.
  std::uint64_t listen(const char* command, const char* event, int handler) {
    auto reply = app.call(command, {{"event", event}, {"handler", handler}});
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    return reply.value.is_number_unsigned() ? reply.value.get<std::uint64_t>() : 0;
  }
  HeadlessApp app;
};

TEST_F(EventModule, EmitReachesTheListenersOfTheEvent) {
  // Two listeners on different events; only the one on pedido:listo should fire.
  const auto id = listen("plugin:event|listen", "pedido:listo", 7);
  listen("plugin:event|listen", "otro", 8);
  auto emitted =
      app.call("plugin:event|emit", {{"event", "pedido:listo"}, {"payload", {{"mesa", 4}}}});
  ASSERT_TRUE(emitted.ok);
  EXPECT_EQ(emitted.value, nullptr);
  ASSERT_EQ(delivered().size(), 1u);
  // Delivery is a runCallback script carrying the handler number, then a JSON object with the
  // event name, the listener id and the payload.
  EXPECT_EQ(delivered()[0],
            "window.__TILL__.core.runCallback(7,{\"event\":\"pedido:listo\",\"id\":" +
                std::to_string(id) + ",\"payload\":{\"mesa\":4}});");

  // After unlisten, the emit on the next line adds no script.
  ASSERT_TRUE(app.call("plugin:event|unlisten", {{"event", "pedido:listo"}, {"eventId", id}}).ok);
  ASSERT_TRUE(app.call("plugin:event|emit", {{"event", "pedido:listo"}}).ok);
  EXPECT_EQ(delivered().size(), 1u);
  // Taking a listener away twice is no failure.
  EXPECT_TRUE(app.call("plugin:event|unlisten", {{"event", "pedido:listo"}, {"eventId", id}}).ok);
}

TEST_F(EventModule, EmitToReachesOnlyTheTargetWebview) {
  shell::WindowConfig kitchen;
  kitchen.label = "cocina";
  kitchen.url = "https://nuvro.example/restaurant-pos";
  ASSERT_TRUE(app.backend().create_window(kitchen));
  listen("plugin:event|listen", "comanda", 1);
  // Only "main" may call the shell, so the kitchen's page listens through the bus itself here.
  ASSERT_TRUE(app.app().shared()->events.listen("comanda", "cocina", 2));

  // emit_to reaches only listeners registered for that webview label, so main's listener on the
  // same event gets nothing.
  ASSERT_TRUE(app.call("plugin:event|emit_to", {{"target", "cocina"}, {"event", "comanda"}}).ok);
  EXPECT_TRUE(delivered("main").empty());
  ASSERT_EQ(delivered("cocina").size(), 1u);
  EXPECT_EQ(delivered("cocina")[0].rfind("window.__TILL__.core.runCallback(2,", 0), 0u);

  // A label with no window fails with a not-found message.
  expect_answers(app, {{"plugin:event|emit_to",
                        {{"target", "barra"}, {"event", "comanda"}},
                        false,
                        "webview `barra` not found"}});
}

TEST_F(EventModule, ApplicationListenersHearTheSameEvents) {
  // Listeners registered through the app module hear event emits, and an emit with no payload
  // sends payload null.
  const auto id = listen("plugin:app|register_listener", "caja", 3);
  ASSERT_TRUE(app.call("plugin:event|emit", {{"event", "caja"}}).ok);
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_NE(delivered()[0].find("\"payload\":null"), std::string::npos);
  // remove_listener takes the id under the key `id`, where unlisten takes `eventId`.
  ASSERT_TRUE(app.call("plugin:app|remove_listener", {{"event", "caja"}, {"id", id}}).ok);
  ASSERT_TRUE(app.call("plugin:event|emit", {{"event", "caja"}}).ok);
  EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(EventModule, RefusesBadNamesAndHandlers) {
  // Event names are limited to a fixed set of characters, so a name with quotes, parentheses and
  // semicolons is refused just like one with a space.
  const std::string bad_name = "an event name holds only letters, digits, `-`, `/`, `:` and `_`";
  expect_answers(
      app, {
               {"plugin:event|listen",
                {{"event", "a b"}, {"handler", 1}},
                false,
                "invalid args `event` for command `plugin:event|listen`: " + bad_name},
               {"plugin:event|emit",
                {{"event", "x');alert(1);//"}},
                false,
                "invalid args `event` for command `plugin:event|emit`: " + bad_name},
               {"plugin:event|listen",
                {{"event", "a"}, {"handler", -1}},
                false,
                "invalid args `handler` for command `plugin:event|listen`: expected a whole number "
                "from 0 to 9007199254740991"},
               {"plugin:event|listen",
                {{"event", "a"}, {"handler", 1.5}},
                false,
                "invalid args `handler` for command `plugin:event|listen`: expected a whole number "
                "from 0 to 9007199254740991"},
               {"plugin:event|unlisten",
                {{"event", "a"}},
                false,
                "invalid args `eventId` for command `plugin:event|unlisten`: command "
                "plugin:event|unlisten missing required key eventId"},
               {"plugin:app|register_listener",
                {{"handler", 1}},
                false,
                "invalid args `event` for command `plugin:app|register_listener`: command "
                "plugin:app|register_listener missing required key event"},
           });
  // None of the refused calls reached a page.
  EXPECT_TRUE(delivered().empty());
}

TEST(ResourcesModule, NoIdNamesAnOpenResource) {
  HeadlessApp app;
  // Closing an id that was never opened fails with that id in the message, and a missing rid is
  // refused like any missing argument.
  expect_answers(app,
                 {
                     {"plugin:resources|close", {{"rid", 3}}, false, "resource id 3 is invalid"},
                     {"plugin:resources|close", json::object(), false,
                      "invalid args `rid` for command `plugin:resources|close`: command "
                      "plugin:resources|close missing required key rid"},
                 });
}

}  // namespace
