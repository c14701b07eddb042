#pragma once
// Classifies the page a call comes from, from the engine's own current address of the calling
// web view. Remembers the last address so that calls from one page parse it only once.

#include <string>
#include <string_view>

#include "shell/acl.h"
#include "shell/url.h"

namespace shell {

// Scheme under which the host serves the embedded pages; its pages are the Local origin.
inline constexpr std::string_view kLocalScheme = "till";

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
  Url url_;
  CallOrigin origin_;
};

}  // namespace shell
