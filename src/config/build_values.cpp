/*
 * Exposes the host and the update key fixed by the build, and builds every https address from that
 * one host. The #error checks stop a build that leaves either value undefined.
 */
#include "config/build_values.h"

#include <string>

#ifndef NUVRO_MAKER_HOST
#error "NUVRO_MAKER_HOST must be defined by the build"
#endif
#ifndef NUVRO_UPDATE_PUBKEY
#error "NUVRO_UPDATE_PUBKEY must be defined by the build"
#endif

namespace config {
namespace {

std::string around_host(std::string_view before, std::string_view after) {
  std::string text;
  text.reserve(before.size() + maker_host().size() + after.size());
  text.append(before).append(maker_host()).append(after);
  return text;
}

}  // namespace

std::string_view maker_host() {
  return NUVRO_MAKER_HOST;
}
std::string_view update_pubkey() {
  return NUVRO_UPDATE_PUBKEY;
}

// Function-local statics: made once, thread-safely, and alive until the process ends, so the
// views handed out never dangle.
std::string_view pos_url() {
  static const std::string text = around_host("https://", "/restaurant-pos");
  return text;
}

std::string_view update_endpoint() {
  static const std::string text = around_host("https://", "/docs/pos/latest.json");
  return text;
}

// Takes the host as an argument rather than always reading the build's, so a capability table can
// be built for another host. The returned string is owned by the caller.
std::string maker_origin_pattern(std::string_view host) {
  return std::string("https://").append(host).append("/*");
}

std::string maker_subdomain_pattern(std::string_view host) {
  return std::string("https://*.").append(host).append("/*");
}

}  // namespace config
