#pragma once
// Classifies the page a call comes from, from the engine's own current address of the calling
// web view. Remembers the last address so that calls from one page parse it only once.

#include <string>
#include <string_view>

#include "shell/acl.h"
#include "shell/url.h"

namespace shell {

class OriginTracker {
 public:
  const CallOrigin& classify(std::string_view uri);

 private:
  bool known_ = false;
  std::string uri_;
  Url url_;
  CallOrigin origin_;
};

}  // namespace shell
