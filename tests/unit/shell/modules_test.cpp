// The shell's own modules as the page reaches them: admitted "plugin:" calls on the headless host.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/headless_app.h"

namespace {

using nlohmann::json;
using testing_support::HeadlessApp;

// The answer as the page receives it, before any parsing reorders its keys.
struct RawReply {
  // Set by the reply callback; stays false if no reply came during post_raw.
  bool answered = false;
  bool ok = false;
  std::string text;
};

// Posts a raw body as the page of window "main" would, then runs pending work so the reply arrives
// before returning. The callback writes into the local reply, which lives only until this function
// returns.
RawReply post_raw(HeadlessApp& app, const std::string& body) {
  RawReply reply;
  app.backend().post_page_message("main", body, [&reply](bool ok, std::string text) {
    reply.answered = true;
    reply.ok = ok;
    reply.text = std::move(text);
  });
  app.backend().run_pending();
  return reply;
}

// Wraps the command and args in the message shape the app's body() builds; args default to an
// empty object.
RawReply call_raw(HeadlessApp& app, std::string_view command, const json& args = json::object()) {
  return post_raw(app, app.body(command, args));
}

// Error replies arrive as JSON strings, so expected messages are compared in dumped, quoted form.
std::string quoted(const std::string& text) {
  return json(text).dump();
}

// The state the headless backend answers window queries from; tests edit it directly to set up
// each query.
shell::WindowState& main_state(HeadlessApp& app) {
  return app.backend().window("main")->state;
}

// Adds a window with the given label and title at a fixed address. ASSERT_TRUE here ends only this
// helper, not the calling test.
void add_window(HeadlessApp& app, const std::string& label, const std::string& title) {
  shell::WindowConfig config;
  config.label = label;
  config.url = "https://nuvro.example/cocina";
  config.title = title;
  ASSERT_TRUE(app.backend().create_window(config));
}

// Two side-by-side monitors: the left at 0,0 with 1920×1080 at scale 1, the right at x 1920 with
// 2560×1440 at scale 2. The JSON texts below are their expected replies, with scale written as a
// float.
const shell::Monitor kLeft{"DP-1", {0, 0}, {1920, 1080}, 1};
const shell::Monitor kRight{"HDMI-A-1", {1920, 0}, {2560, 1440}, 2};
const std::string kLeftJson =
    R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
    R"("scaleFactor":1.0})";
const std::string kRightJson =
    R"({"name":"HDMI-A-1","position":{"x":1920,"y":0},"size":{"width":2560,"height":1440},)"
    R"("scaleFactor":2.0})";

// ---- which admitted commands the shell carries out ------------------------------------------

// Modules a till has no use for here; every other admitted "plugin:" command is carried out.
const std::set<std::string> kNotOffered = {"image", "menu", "tray"};

// Calls every admitted "plugin:" command from "main" with empty args. Commands of the modules in
// kNotOffered must refuse with the fixed message. Any reply of the others counts as carried out,
// but no reply may end in a "not found" error.
TEST(BuiltinModules, EveryAdmittedShellCommandIsCarriedOutOrNotOffered) {
  HeadlessApp app;
  std::size_t seen = 0, carried_out = 0;
  for (const auto& [name, grants] : app.app().shared()->context.authority->capabilities.allowed) {
    if (name.rfind("plugin:", 0) != 0) continue;
    SCOPED_TRACE(name);
    ++seen;
    // 7 is the length of "plugin:", so "plugin:app|version" yields "app".
    const std::string module = name.substr(7, name.find('|') - 7);
    auto reply = call_raw(app, name);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.text.find(" not found\""), std::string::npos) << reply.text;
    if (kNotOffered.count(module)) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.text,
                quoted("the " + module + " module is not offered by this shell on this platform"));
    } else {
      ++carried_out;
    }
  }
  // Of the 97 admitted commands, 54 must be carried out, so 43 belong to the not-offered modules.
  EXPECT_EQ(seen, 97u);
  EXPECT_EQ(carried_out, 97u - 5u - 22u - 16u);
}

// ---- application module -----------------------------------------------------------------------

TEST(AppModule, AnswersTheApplicationsAndTheShellsIdentity) {
  // Each identity query and the exact JSON text it must answer.
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"plugin:app|version", R"("1.2.5")"},
      {"plugin:app|name", R"("NUVRO Restaurant POS")"},
      {"plugin:app|identifier", R"("com.nuvro.restaurantpos")"},
      {"plugin:app|bundle_type", R"("none")"},
      {"plugin:app|till_version", R"("1.0.0")"},
      {"plugin:app|supports_multiple_windows", "true"},
  };
  HeadlessApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Args are ignored here: an empty object, a label, or even an array all get the same answer.
    for (const json& args : {json::object(), json{{"label", "main"}}, json::array({1})}) {
      auto reply = call_raw(app, c.command, args);
      EXPECT_TRUE(reply.ok);
      EXPECT_EQ(reply.text, c.answer);
    }
  }
}

// With the configured version and product name cleared, version answers the package version
// exactly as parsed, prerelease and build parts included, and name answers the package name.
TEST(AppModule, WithoutAConfiguredVersionAndNameThePackagesAreReported) {
  struct Case {
    const char* package_version;
    const char* answer;
  } cases[] = {
      {"3.4.5", R"("3.4.5")"},
      {"2.0.0-rc.1+build.5", R"("2.0.0-rc.1+build.5")"},
      {"1.0.0-alpha", R"("1.0.0-alpha")"},
      {"1.0.0+20240101", R"("1.0.0+20240101")"},
  };
  HeadlessApp app;
  auto& context = app.app().shared()->context;
  // Cleared before any call, so every answer below comes from the package fields.
  context.config.version.reset();
  context.config.product_name.reset();
  context.package.name = "nuvro-paquete";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package_version);
    // Each text must parse as semver; the parsed value is what the app reports back.
    auto version = shell::parse_semver(c.package_version);
    ASSERT_TRUE(version) << version.error();
    context.package.version = version.value();
    EXPECT_EQ(call_raw(app, "plugin:app|version").text, c.answer);
  }
  EXPECT_EQ(call_raw(app, "plugin:app|name").text, R"("nuvro-paquete")");
}

// ---- window module ----------------------------------------------------------------------------

class WindowModule : public ::testing::Test {
 protected:
  // Gives "main" distinct values for each query, so an answer read from the wrong field shows. The
  // primary monitor is the left and the current one the right, so those answers differ too.
  void SetUp() override {
    auto& state = main_state(app);
    state.title = "NUVRO Restaurant POS 1.2.5";
    state.scale_factor = 1.5;
    state.inner_position = {12, 34};
    state.outer_position = {10, -4};
    state.inner_size = {1920, 1050};
    state.outer_size = {1924, 1084};
    state.monitors = {kLeft, kRight};
    state.primary_monitor = kLeft;
    state.current_monitor = kRight;
  }

  HeadlessApp app;
};

// Windows are listed in label order, not creation order. Positions and sizes come as objects and
// the scale as a number. theme answers "light" without being set, and activity_name and
// scene_identifier answer null.
TEST_F(WindowModule, QueriesAnswerInTheirDocumentedShapes) {
  add_window(app, "cocina", "Cocina");
  struct Case {
    const char* command;
    std::string answer;
  } cases[] = {
      {"get_all_windows", R"(["cocina","main"])"},
      {"scale_factor", "1.5"},
      {"inner_position", R"({"x":12,"y":34})"},
      {"outer_position", R"({"x":10,"y":-4})"},
      {"inner_size", R"({"width":1920,"height":1050})"},
      {"outer_size", R"({"width":1924,"height":1084})"},
      {"title", R"("NUVRO Restaurant POS 1.2.5")"},
      {"current_monitor", kRightJson},
      {"primary_monitor", kLeftJson},
      {"available_monitors", "[" + kLeftJson + "," + kRightJson + "]"},
      {"theme", R"("light")"},
      {"activity_name", "null"},
      {"scene_identifier", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto reply = call_raw(app, std::string("plugin:window|") + c.command);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, c.answer);
  }
}

// With no monitors known, the monitor queries answer null or an empty list rather than an error,
// monitor_from_point included; theme reports whatever the state holds.
TEST_F(WindowModule, WithoutMonitorsTheMonitorQueriesAnswerNothing) {
  auto& state = main_state(app);
  state.monitors.clear();
  state.primary_monitor.reset();
  state.current_monitor.reset();
  state.theme = "dark";
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"plugin:window|current_monitor", "null"},
      {"plugin:window|primary_monitor", "null"},
      {"plugin:window|available_monitors", "[]"},
      {"plugin:window|theme", R"("dark")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_raw(app, c.command).text, c.answer) << c.command;
  }
  EXPECT_EQ(call_raw(app, "plugin:window|monitor_from_point", {{"x", 0}, {"y", 0}}).text, "null");
}

// For each of the twelve flags, a default state with only that flag inverted is installed and all
// twelve queries are asked, so each query must follow its own field and no other.
TEST_F(WindowModule, EachFlagQueryReadsItsOwnFlag) {
  struct Flag {
    const char* command;
    bool shell::WindowState::*field;
  } flags[] = {
      {"is_always_on_top", &shell::WindowState::always_on_top},
      {"is_closable", &shell::WindowState::closable},
      {"is_decorated", &shell::WindowState::decorated},
      {"is_enabled", &shell::WindowState::enabled},
      {"is_focused", &shell::WindowState::focused},
      {"is_fullscreen", &shell::WindowState::fullscreen},
      {"is_maximizable", &shell::WindowState::maximizable},
      {"is_maximized", &shell::WindowState::maximized},
      {"is_minimizable", &shell::WindowState::minimizable},
      {"is_minimized", &shell::WindowState::minimized},
      {"is_resizable", &shell::WindowState::resizable},
      {"is_visible", &shell::WindowState::visible},
  };
  const shell::WindowState defaults;
  for (const auto& flipped : flags) {
    SCOPED_TRACE(flipped.command);
    shell::WindowState state;
    // Member pointers let one loop invert any flag; only this field differs from a default
    // WindowState.
    state.*flipped.field = !(defaults.*flipped.field);
    // Replacing the whole state also drops the values SetUp gave "main".
    main_state(app) = state;
    for (const auto& flag : flags) {
      const bool expected = state.*flag.field;
      EXPECT_EQ(call_raw(app, std::string("plugin:window|") + flag.command).text,
                expected ? "true" : "false")
          << flag.command;
    }
  }
}

// A "label" string picks a window by exact, case-sensitive name. Empty or null args, or args
// without "label", answer for the caller. A null or non-string label, args that are not an object,
// and a bytes payload are refused with the errors shown.
TEST_F(WindowModule, TheLabelArgumentChoosesTheWindow) {
  add_window(app, "cocina", "Cocina");
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::string answer;
  } cases[] = {
      {"no arguments", app.body("plugin:window|title", json::object()), true,
       R"("NUVRO Restaurant POS 1.2.5")"},
      {"null arguments", app.body("plugin:window|title", nullptr), true,
       R"("NUVRO Restaurant POS 1.2.5")"},
      {"other keys only", app.body("plugin:window|title", {{"window", "cocina"}}), true,
       R"("NUVRO Restaurant POS 1.2.5")"},
      {"the caller by name", app.body("plugin:window|title", {{"label", "main"}}), true,
       R"("NUVRO Restaurant POS 1.2.5")"},
      {"another window", app.body("plugin:window|title", {{"label", "cocina"}}), true,
       R"("Cocina")"},
      {"an unknown window", app.body("plugin:window|title", {{"label", "barra"}}), false,
       quoted("window `barra` not found")},
      {"a label that differs in case", app.body("plugin:window|title", {{"label", "Main"}}), false,
       quoted("window `Main` not found")},
      {"an empty label", app.body("plugin:window|title", {{"label", ""}}), false,
       quoted("window `` not found")},
      {"a label that is no text", app.body("plugin:window|title", {{"label", 5}}), false,
       quoted("invalid args `label` for command `plugin:window|title`: invalid type: integer "
              "`5`, expected a string")},
      {"a null label", app.body("plugin:window|is_visible", {{"label", nullptr}}), false,
       quoted("invalid args `label` for command `plugin:window|is_visible`: invalid type: "
              "null, expected a string")},
      {"arguments that are no object", app.body("plugin:window|title", json::array({"main"})),
       false,
       quoted("invalid args for command `plugin:window|title`: expected an object of named "
              "arguments")},
      {"a bytes payload", app.bytes_body("plugin:window|inner_size", "AAAA"), false,
       quoted("invalid args for command `plugin:window|inner_size`: expected an object of named "
              "arguments")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = post_raw(app, c.body);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.text, c.answer);
  }
}

// Every admitted window command except get_all_windows gets an unknown label plus x and y, and
// must answer the not-found error. main's maximized flag must still be false afterwards, so
// internal_toggle_maximize did not act on the caller instead.
TEST_F(WindowModule, EveryQueryOfAWindowRejectsAnUnknownLabel) {
  for (const auto& [name, grants] :
       app.app().shared()->context.authority->capabilities.allowed) {
    if (name.rfind("plugin:window|", 0) != 0 || name == "plugin:window|get_all_windows") continue;
    SCOPED_TRACE(name);
    auto reply = call_raw(app, name, {{"label", "barra"}, {"x", 0}, {"y", 0}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, quoted("window `barra` not found"));
  }
  EXPECT_FALSE(main_state(app).maximized);
}

// A point belongs to a monitor when x is in [left, left+width) and y in [top, top+height);
// fractions count. x 4479 is inside the right monitor, since 1920+2560 = 4480 is excluded. A
// shared edge goes to the monitor starting there. Negative, out-of-range and huge values answer
// null, not an error.
TEST_F(WindowModule, MonitorFromPointFindsTheMonitorThatHoldsThePoint) {
  struct Case {
    json point;
    std::string answer;
  } cases[] = {
      {{{"x", 0}, {"y", 0}}, kLeftJson},
      {{{"x", 1919.5}, {"y", 1079.9}}, kLeftJson},
      {{{"x", 1920}, {"y", 0}}, kRightJson},  // the seam belongs to the monitor it starts
      {{{"x", 4479}, {"y", 1439}}, kRightJson},
      {{{"x", 100}, {"y", 1200}}, "null"},  // below the shorter monitor only
      {{{"x", 2000}, {"y", 1200}}, kRightJson},
      {{{"x", 4480}, {"y", 0}}, "null"},
      {{{"x", -1}, {"y", 0}}, "null"},
      {{{"x", 0}, {"y", -0.5}}, "null"},
      {{{"x", 1e308}, {"y", 1e308}}, "null"},
      {{{"x", -1e308}, {"y", 10}}, "null"},
      {{{"x", 18446744073709551615u}, {"y", 0}}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point.dump());
    auto reply = call_raw(app, "plugin:window|monitor_from_point", c.point);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, c.answer);
  }
}

// x and y are both required and must be JSON numbers. Strings, null, booleans and objects are
// refused. x is checked first, so an empty object reports x.
TEST_F(WindowModule, MonitorFromPointNeedsTwoNumbers) {
  const std::string command = "plugin:window|monitor_from_point";
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {json::object(), "invalid args `x` for command `" + command + "`: command " + command +
                           " missing required key x"},
      {{{"x", 5}},
       "invalid args `y` for command `" + command + "`: command " + command +
           " missing required key y"},
      {{{"x", "5"}, {"y", 5}}, "invalid args `x` for command `" + command + "`: expected a number"},
      {{{"x", 5}, {"y", nullptr}},
       "invalid args `y` for command `" + command + "`: expected a number"},
      {{{"x", true}, {"y", 5}},
       "invalid args `x` for command `" + command + "`: expected a number"},
      {{{"x", {{"v", 1}}}, {"y", 5}},
       "invalid args `x` for command `" + command + "`: expected a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = call_raw(app, command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, quoted(c.error));
  }
}

// cursor_position is an error until the state holds a position; negative coordinates then pass
// through unchanged.
TEST_F(WindowModule, CursorPositionIsAnsweredOnlyWhenTheHostKnowsIt) {
  auto unknown = call_raw(app, "plugin:window|cursor_position");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, quoted("the host cannot tell the cursor position"));

  main_state(app).cursor_position = shell::Position{640, -20};
  auto known = call_raw(app, "plugin:window|cursor_position");
  EXPECT_TRUE(known.ok);
  EXPECT_EQ(known.text, R"({"x":640,"y":-20})");
}

// The toggle answers null and flips maximized only on a resizable window. A non-resizable one
// keeps its state either way, and is_maximized reads the result back. The cases run in sequence on
// one app, each setting both flags first.
TEST_F(WindowModule, ToggleMaximizeFlipsAResizableWindowOnly) {
  struct Case {
    bool resizable;
    bool maximized_before;
    bool maximized_after;
  } cases[] = {
      {true, false, true},
      {true, true, false},
      {false, false, false},
      {false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "resizable " << c.resizable << ", maximized " << c.maximized_before);
    main_state(app).resizable = c.resizable;
    main_state(app).maximized = c.maximized_before;
    auto reply = call_raw(app, "plugin:window|internal_toggle_maximize");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(main_state(app).maximized, c.maximized_after);
    EXPECT_EQ(call_raw(app, "plugin:window|is_maximized").text,
              c.maximized_after ? "true" : "false");
  }
}

// With a label, only that window is maximized and the caller is left alone.
TEST_F(WindowModule, ToggleMaximizeActsOnTheNamedWindowOnly) {
  add_window(app, "cocina", "Cocina");
  auto reply = call_raw(app, "plugin:window|internal_toggle_maximize", {{"label", "cocina"}});
  EXPECT_EQ(reply.text, "null");
  EXPECT_TRUE(app.backend().window("cocina")->state.maximized);
  EXPECT_FALSE(main_state(app).maximized);
}

// A byte that is not valid UTF-8 is replaced by U+FFFD (EF BF BD) in the reply instead of making
// the reply fail.
TEST_F(WindowModule, ATitleWithABrokenByteStillReachesThePage) {
  main_state(app).title = "Caja \xff 1";
  auto reply = call_raw(app, "plugin:window|title");
  ASSERT_TRUE(reply.answered);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "\"Caja \xEF\xBF\xBD 1\"");
}

// ---- web-view module --------------------------------------------------------------------------

TEST_F(WindowModule, WebviewQueriesAnswerWhereTheWebViewIs) {
  // Webview queries read window state: main's webview position and size are its inner ones, and
  // cocina's are set here.
  add_window(app, "cocina", "Cocina");
  app.backend().window("cocina")->state.inner_position = {5, 6};
  app.backend().window("cocina")->state.inner_size = {800, 600};
  struct Case {
    const char* command;
    json args;
    bool ok;
    std::string answer;
  } cases[] = {
      {"get_all_webviews", json::object(), true,
       R"([{"label":"cocina","windowLabel":"cocina"},{"label":"main","windowLabel":"main"}])"},
      {"webview_position", json::object(), true, R"({"x":12,"y":34})"},
      {"webview_size", json::object(), true, R"({"width":1920,"height":1050})"},
      {"webview_position", {{"label", "cocina"}}, true, R"({"x":5,"y":6})"},
      {"webview_size", {{"label", "cocina"}}, true, R"({"width":800,"height":600})"},
      {"webview_size", {{"label", "barra"}}, false, quoted("webview `barra` not found")},
      {"webview_position",
       {{"label", 1.5}},
       false,
       quoted("invalid args `label` for command `plugin:webview|webview_position`: invalid "
              "type: floating point `1.5`, expected a string")},
      {"internal_toggle_devtools",
       {{"label", "barra"}},
       false,
       quoted("webview `barra` not found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto reply = call_raw(app, std::string("plugin:webview|") + c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.text, c.answer);
  }
  // The failed toggle on "barra" opened devtools in no window.
  EXPECT_EQ(app.backend().window("main")->devtools_opened, 0);
  EXPECT_EQ(app.backend().window("cocina")->devtools_opened, 0);
}

// Without a label the toggle opens the caller's devtools; with a label only that webview's count
// rises.
TEST_F(WindowModule, ToggleDevtoolsActsOnTheChosenWebView) {
  add_window(app, "cocina", "Cocina");
  auto own = call_raw(app, "plugin:webview|internal_toggle_devtools");
  EXPECT_TRUE(own.ok);
  EXPECT_EQ(own.text, "null");
  EXPECT_EQ(app.backend().window("main")->devtools_opened, 1);
  EXPECT_EQ(app.backend().window("cocina")->devtools_opened, 0);

  auto other = call_raw(app, "plugin:webview|internal_toggle_devtools", {{"label", "cocina"}});
  EXPECT_EQ(other.text, "null");
  EXPECT_EQ(app.backend().window("main")->devtools_opened, 1);
  EXPECT_EQ(app.backend().window("cocina")->devtools_opened, 1);
}

}  // namespace
