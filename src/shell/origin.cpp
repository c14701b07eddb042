/*
 * Sorts a page address into a local, remote or unmatched class and compares two classes by origin.
 * OriginTracker caches the class of the last address it saw, so an unchanged URI is not parsed
 * again.
 */
#include "shell/origin.h"

namespace shell {

AddressClass classify_address(std::string_view uri) {
  auto parsed = parse_canonical_url(uri);
  if (!parsed) return {};
  if (parsed->scheme == kLocalScheme) {
    const bool local = parsed->host == kLocalHost && parsed->port.empty() &&
                       parsed->username.empty() && parsed->password.empty();
    // Another host under the local scheme is none of our pages and matches no grant.
    return local ? AddressClass{CallOrigin::Kind::Local, std::nullopt} : AddressClass{};
  }
  return AddressClass{CallOrigin::Kind::Remote, std::move(parsed).value()};
}

bool same_origin(const AddressClass& a, const AddressClass& b) {
  if (a.kind != b.kind) return false;
  // Every local address is one origin; remote ones compare scheme, host and port, not path.
  if (a.kind == CallOrigin::Kind::Local) return true;
  return a.url && b.url && a.url->scheme == b.url->scheme && a.url->host == b.url->host &&
         a.url->port == b.url->port;
}

const CallOrigin& OriginTracker::classify(std::string_view uri) {
  if (known_ && uri == uri_) return origin_;
  known_ = true;
  uri_.assign(uri);
  address_ = classify_address(uri);
  // origin_ points into address_, so the returned reference stays valid only until a call with a
  // different URI replaces it.
  origin_ = CallOrigin{address_.kind, address_.url ? &*address_.url : nullptr};
  return origin_;
}

}  // namespace shell
