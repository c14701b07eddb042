/*
 * Tests shell::EventBus, which stores listeners as event, webview label and handler number.
 * listen() gives each listener an id, listeners_of finds listeners by event with an optional
 * webview filter, and unlisten removes one by event and id. The file also covers event-name checks
 * and the script that delivers an event.
 */
#include "shell/modules/event_bus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Matches come back in registration order and the event must match whole, not as a prefix.
// unlisten needs the id's own event and answers false on a second removal.
TEST(EventBus, ReachesTheListenersOfTheEventAndOfTheTarget) {
  shell::EventBus bus;
  const auto a = bus.listen("pedido:listo", "main", 7);
  const auto b = bus.listen("pedido:listo", "cocina", 3);
  const auto other = bus.listen("caja", "main", 9);
  ASSERT_TRUE(a && b && other);
  EXPECT_NE(a.value(), b.value());

  const auto all = bus.listeners_of("pedido:listo", std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].handler, 7u);
  EXPECT_EQ(all[1].webview, "cocina");
  const auto to_kitchen = bus.listeners_of("pedido:listo", "cocina");
  ASSERT_EQ(to_kitchen.size(), 1u);
  EXPECT_EQ(to_kitchen[0].id, b.value());
  EXPECT_TRUE(bus.listeners_of("pedido", std::nullopt).empty());

  EXPECT_FALSE(bus.unlisten("caja", a.value()));  // the id belongs to another event
  EXPECT_TRUE(bus.unlisten("pedido:listo", a.value()));
  EXPECT_FALSE(bus.unlisten("pedido:listo", a.value()));
  EXPECT_EQ(bus.listeners_of("pedido:listo", std::nullopt).size(), 1u);
}

// The cap counts per webview: the 1025th listen on "main" is refused with this message, yet
// "cocina" still gets one.
TEST(EventBus, AWebviewHoldsABoundedNumberOfListeners) {
  shell::EventBus bus;
  for (std::size_t i = 0; i < shell::EventBus::kMaxListenersPerWebview; ++i) {
    ASSERT_TRUE(bus.listen("e", "main", i));
  }
  const auto refused = bus.listen("e", "main", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "webview `main` holds 1024 listeners already");
  EXPECT_TRUE(bus.listen("e", "cocina", 0));  // another page is not held to this one's count
}

// Accepted samples mix letters, digits and ':', '/', '_', '-'. The empty name, spaces, dots,
// non-ASCII letters, quotes and newlines are refused.
TEST(EventBus, EventNames) {
  for (const char* name : {"a", "pedido:listo", "till://ready", "x_y-z/1"}) {
    EXPECT_TRUE(shell::is_valid_event_name(name)) << name;
  }
  for (const char* name : {"", "a b", "a.b", "caf\xC3\xA9", "a\"b", "a'b", "a\nb"}) {
    EXPECT_FALSE(shell::is_valid_event_name(name)) << name;
  }
}

TEST(EventBus, DeliveryScriptHoldsThePayloadAsAsciiJson) {
  const shell::EventListener listener{4, "e", "main", 12};
  const nlohmann::json payload = {{"texto", "\");alert(1);//\xE2\x80\xA8</script>"}};
  EXPECT_EQ(shell::event_delivery_script(listener, payload),
            "window.__TILL__.core.runCallback(12,{\"event\":\"e\",\"id\":4,\"payload\":"
            "{\"texto\":\"\\\");alert(1);//\\u2028</script>\"}});");
}

}  // namespace
