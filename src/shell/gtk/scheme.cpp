/*
 * Serves the application's pages over one URI scheme. The constructor registers the scheme on
 * WebKit's default web context and marks it secure. Each request is then answered from the asset
 * table by its path, or fails as not found.
 */
#include "shell/gtk/scheme.h"

#include <cstdint>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/gtk/gobject_ptr.h"

namespace shell::gtk {

namespace {

constexpr const char* kLocalMimeType = "text/html";

}  // namespace

LocalScheme::LocalScheme(std::string_view scheme, const Assets* assets) : assets_(assets) {
  WebKitWebContext* context = webkit_web_context_get_default();
  const std::string name(scheme);
  webkit_web_context_register_uri_scheme(context, name.c_str(), &LocalScheme::on_request, this,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), name.c_str());
}

void LocalScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  const Assets* assets = static_cast<LocalScheme*>(self)->assets_;
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as the empty string, and with no asset table every request fails.
  auto content = assets ? resolve_local_asset(*assets, path ? path : "") : std::nullopt;
  if (!content) {
    GObjectPtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The vector moves to the heap so the GBytes can point at its data without a copy; the free
  // function deletes it with the last reference to the bytes.
  auto* bytes = new std::vector<std::uint8_t>(std::move(*content));
  GObjectPtr<GBytes> data(g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  // Every asset is sent as text/html, whatever its path.
  webkit_uri_scheme_request_finish(
      request, stream.get(), static_cast<gint64>(g_bytes_get_size(data.get())), kLocalMimeType);
}

}  // namespace shell::gtk
