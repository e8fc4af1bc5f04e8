#pragma once
// The runtime's own scheme, which serves the embedded pages: its name, the one origin the
// engine and the access policy know its pages by, and the address of an embedded page. Every
// part of the runtime that speaks of local pages takes them from here.

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

struct AppContext;

inline constexpr std::string_view kLocalScheme = "shell";
// The URL standard gives a page of a scheme it does not know an opaque origin; the engine and
// the policy both know the local pages as this one.
inline constexpr std::string_view kLocalOrigin = "shell://localhost";

// The local address of an embedded page path: "shell://localhost/<path>".
inline std::string local_address(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string address(kLocalOrigin);
  address += '/';
  address.append(path);
  return address;
}

// Whether `uri` is the address of a local page.
inline bool is_local_address(std::string_view uri) {
  return uri.size() > kLocalOrigin.size() && uri.starts_with(kLocalOrigin) &&
         uri[kLocalOrigin.size()] == '/';
}

// Serves the embedded assets of `app_context` on the local scheme of `context`, which must not
// end before the context does.
void register_local_scheme(WebKitWebContext* context, const AppContext& app_context);

}  // namespace shell
