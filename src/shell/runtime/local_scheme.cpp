// The local page server: the runtime's own scheme serves the embedded assets and nothing else.
// It only ever reads the read-only asset table, so a request that arrives from any page can do
// nothing but fetch a page.

#include "shell/runtime/local_scheme.h"
#include "shell/assets/asset_server.h"

#include <webkit2/webkit2.h>

#include "shell/runtime/app_context.h"
#include "shell/runtime/gobject_ptr.h"

namespace shell {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app_context = static_cast<const AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = assets::resolve_asset_request(*app_context->assets, path ? path : "");
  // A missing page is answered as a web server answers it, so that `response.ok` tells; a load
  // error would reach a fetch as "TypeError: Load failed", indistinguishable from a broken scheme.
  const std::string body = asset ? std::move(asset->bytes) : std::string("not found\n");
  const std::string mime = asset ? asset->mime_type : std::string("text/plain");
  const gsize size = body.size();
  GBytesPtr bytes(g_bytes_new(body.data(), size));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), asset ? 200 : 404,
                                        asset ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  // Without explicit headers the page's fetch() sees none, not even the content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const AppContext& app_context) {
  // Each run makes its own web context, which ends before the run's application context.
  webkit_web_context_register_uri_scheme(context, kLocalScheme.data(), serve,
                                         const_cast<AppContext*>(&app_context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: its pages are secure contexts. It is deliberately not registered as local: WebKit
  // would then give every local document an origin of its own, and a local page could not reach
  // its own inner frames. Remote pages may still frame local pages; the channel therefore treats
  // a document as local only when every frame above it is local too.
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme.data());
}

}  // namespace shell
