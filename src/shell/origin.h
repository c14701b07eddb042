#pragma once
// Classifies the page a call comes from, from the engine's own current address of the calling
// web view. Remembers the last address so that calls from one page parse it only once.

#include <optional>
#include <string>
#include <string_view>

#include "shell/acl.h"
#include "shell/url.h"

namespace shell {

// Scheme and host under which the host serves the embedded pages; its pages are the Local origin.
inline constexpr std::string_view kLocalScheme = "till";
inline constexpr std::string_view kLocalHost = "localhost";

// An address as admission sees it: Local, Remote with the parsed address, or Remote without one,
// which matches no grant. Only a canonical address is read at all, so that no spelling can make
// us read another host than the engine reads.
struct AddressClass {
  CallOrigin::Kind kind = CallOrigin::Kind::Remote;
  std::optional<Url> url;  // Remote only
};
AddressClass classify_address(std::string_view uri);

// Whether two classified addresses are of one origin; one that matches no grant is of none.
bool same_origin(const AddressClass& a, const AddressClass& b);

class OriginTracker {
 public:
  OriginTracker() = default;
  // The origin it gives points into the tracker itself.
  OriginTracker(const OriginTracker&) = delete;
  OriginTracker& operator=(const OriginTracker&) = delete;

  const CallOrigin& classify(std::string_view uri);

 private:
  bool known_ = false;
  std::string uri_;
  AddressClass address_;
  CallOrigin origin_;
};

}  // namespace shell
