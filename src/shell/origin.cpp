#include "shell/origin.h"

namespace shell {

const CallOrigin& OriginTracker::classify(std::string_view uri) {
  if (known_ && uri == uri_) return origin_;
  known_ = true;
  uri_.assign(uri);
  auto parsed = parse_url(uri);
  if (parsed && parsed->scheme == kLocalScheme) {
    origin_ = CallOrigin{CallOrigin::Kind::Local, nullptr};
  } else if (parsed) {
    url_ = std::move(parsed.value());
    origin_ = CallOrigin{CallOrigin::Kind::Remote, &url_};
  } else {
    // An address the parser refuses matches no remote pattern.
    origin_ = CallOrigin{CallOrigin::Kind::Remote, nullptr};
  }
  return origin_;
}

}  // namespace shell
