#pragma once
// The local scheme: the application's own pages, served from its asset table to every web view
// of the process.

#include <webkit/webkit.h>

#include <string_view>

namespace shell {
class Assets;
}

namespace shell::gtk {

class LocalScheme {
 public:
  // Registers `scheme` on the default web context as a secure scheme, its pages read from
  // `assets` (which may be absent: every request is then "not found"). WebKit cannot take a
  // scheme back, so the object must live as long as the process.
  LocalScheme(std::string_view scheme, const Assets* assets);
  LocalScheme(const LocalScheme&) = delete;
  LocalScheme& operator=(const LocalScheme&) = delete;

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  const Assets* assets_;
};

}  // namespace shell::gtk
