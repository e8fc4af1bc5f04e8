#include "shell/runtime/window/permissions.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "shell/policy/access_policy.h"
#include "shell/policy/caller.h"
#include "shell/runtime/app_context.h"
#include "shell/runtime/app_impl.h"
#include "shell/url/url.h"

namespace shell {
namespace {

// The origins granted so far; the web context is the process's one, so is this list.
std::vector<std::string>& granted_origins() {
  static std::vector<std::string> origins;
  return origins;
}

void initialize_notifications(WebKitWebContext* context, gpointer) {
  GList* allowed = nullptr;
  for (const std::string& origin : granted_origins()) {
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

struct Answerer {
  const AppContext* app_context;
  std::string window;
};

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  const auto* answerer = static_cast<const Answerer*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool notification = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request);
  if (notification && uri &&
      policy_admits_page(*answerer->app_context->policy, answerer->window, uri)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

static std::optional<std::string> admitted_origin(const policy::AccessPolicy& policy,
                                                  std::string_view window, std::string_view uri) {
  auto parsed = url::parse(uri);
  if (!parsed) return std::nullopt;
  // The local scheme is not special, so the URL standard gives its pages an opaque origin; the
  // engine and the policy both know them as this one.
  const std::string local_origin = std::string(kLocalScheme) + "://localhost";
  const bool local = parsed->scheme == kLocalScheme && parsed->host == "localhost";
  const std::string origin_text = local ? local_origin : parsed->origin();
  const policy::CallerOrigin origin = policy::identify_caller(uri, origin_text, {}, local_origin);
  if (!origin.identified()) return std::nullopt;
  const policy::Caller caller{window, origin.local, origin.url ? &*origin.url : nullptr};
  const auto keys = policy.keys();
  if (std::none_of(keys.begin(), keys.end(),
                   [&](std::string_view key) { return policy.admits(key, caller); })) {
    return std::nullopt;
  }
  return origin_text;
}

bool policy_admits_page(const policy::AccessPolicy& policy, std::string_view window,
                        std::string_view uri) {
  return admitted_origin(policy, window, uri).has_value();
}

void allow_notifications_for(WebKitWebContext* context, const AppContext& app_context,
                             std::string_view window, std::string_view address) {
  static bool connected = false;
  if (!connected) {
    connected = true;
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(initialize_notifications), nullptr);
  }
  const auto origin = admitted_origin(*app_context.policy, window, address);
  if (!origin) return;
  std::vector<std::string>& origins = granted_origins();
  if (std::find(origins.begin(), origins.end(), *origin) != origins.end()) return;
  origins.push_back(*origin);
  // Web processes started from now on get the new list; those running keep theirs.
  initialize_notifications(context, nullptr);
}

void answer_permissions(WebKitWebView* view, const AppContext& app_context, std::string window) {
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request),
      new Answerer{&app_context, std::move(window)},
      [](gpointer data, GClosure*) { delete static_cast<Answerer*>(data); }, GConnectFlags(0));
}

}  // namespace shell
