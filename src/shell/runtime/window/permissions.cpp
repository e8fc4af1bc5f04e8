// The answers to a view's permission requests and the notification grants of a web context,
// both judged by Gate::belongs_to_window.

#include "shell/runtime/window/permissions.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "shell/runtime/gate/gate.h"
#include "shell/runtime/window/window.h"

namespace shell {
namespace {

// One is allocated for each connected view and freed with its signal closure. The label is a copy
// of its own, while the host is only pointed to and must outlive the connection.
struct Answerer {
  WindowHost* host;
  std::string window;
};

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  const auto* answerer = static_cast<const Answerer*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool notification = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request);
  // The address judged is the view's current one at the time of the request; a view with no
  // address yet is denied.
  if (notification && uri && answerer->host->gate().belongs_to_window(answerer->window, uri)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE ends the signal's emission: the request has had its answer above.
  return TRUE;
}

}  // namespace

NotificationGrants::NotificationGrants(WebKitWebContext* context) : context_(context) {
  handler_ = g_signal_connect(context_, "initialize-notification-permissions",
                              G_CALLBACK(initialize), this);
}

NotificationGrants::~NotificationGrants() {
  // The context outlives this object, so a handler left connected would run with a dangling
  // pointer.
  if (handler_) g_signal_handler_disconnect(context_, handler_);
}

// Runs as the signal's handler and directly from allow(), each time handing over the whole list,
// not just the newest origin.
void NotificationGrants::initialize(WebKitWebContext* context, gpointer self) {
  GList* allowed = nullptr;
  for (const std::string& origin : static_cast<NotificationGrants*>(self)->origins_) {
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  // Frees the list's nodes and drops the reference held on each origin.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void NotificationGrants::allow(const Gate& gate, std::string_view window,
                               std::string_view address) {
  const auto origin = gate.window_document(window, address);
  if (!origin) return;
  // A second window of the same origin adds nothing, so the context is not set again.
  if (std::find(origins_.begin(), origins_.end(), *origin) != origins_.end()) return;
  origins_.push_back(*origin);
  // Web processes started from now on get the new list; those running keep theirs.
  initialize(context_, this);
}

void answer_permissions(WebKitWebView* view, WindowHost& host, std::string window) {
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request),
      new Answerer{&host, std::move(window)},
      [](gpointer data, GClosure*) { delete static_cast<Answerer*>(data); }, GConnectFlags(0));
}

}  // namespace shell
