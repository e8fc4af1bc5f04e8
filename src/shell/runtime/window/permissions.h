#pragma once
// Permissions that pages ask for: desktop notifications for the pages the access policy admits
// for their window, granted without a prompt; every other request (location, camera,
// microphone, …) and every other page is denied.

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

struct AppContext;
namespace policy {
class AccessPolicy;
}

// Whether the access policy admits the document at `uri` in the window `window` for any command.
bool policy_admits_page(const policy::AccessPolicy& policy, std::string_view window,
                        std::string_view uri);

// Grants notifications to the origin of a window's address ahead of its first web process, when
// the policy admits that address for the window. Call before the window's view is made.
void allow_notifications_for(WebKitWebContext* context, const AppContext& app_context,
                             std::string_view window, std::string_view address);

// Answers the view's permission requests. `window` is the label of the view's window.
void answer_permissions(WebKitWebView* view, const AppContext& app_context, std::string window);

}  // namespace shell
