#pragma once
// How a page call ended, in the form pages/calls.js reports it, and what the tests expect.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace e2e {

// {"state": "resolved", "value": ...}: the page's promise resolved with `value`.
inline nlohmann::json resolved(nlohmann::json value) {
  return nlohmann::json{{"state", "resolved"}, {"value", std::move(value)}};
}

// {"state": "rejected", "value": ...}: the page's promise rejected with `value`.
inline nlohmann::json rejected(nlohmann::json value) {
  return nlohmann::json{{"state", "rejected"}, {"value", std::move(value)}};
}

// How the pages write JavaScript's undefined, which JSON has no word for.
inline nlohmann::json undefined_value() {
  return nlohmann::json{{"undefined", true}};
}

// The shell's refusal of a name that the capability table does not admit.
inline std::string acl_refusal(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

// What is at `pointer` ("/a/b") in a report's data; null when there is nothing there, so a
// page that reported something else fails an expectation instead of throwing.
inline const nlohmann::json& member(const nlohmann::json& data, const std::string& pointer) {
  static const nlohmann::json kNothing;
  const nlohmann::json::json_pointer at(pointer);
  return data.contains(at) ? data[at] : kNothing;
}

}  // namespace e2e
