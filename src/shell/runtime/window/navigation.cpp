// The window's navigation decisions: clicked links to pages outside the window's own, every
// new-window request, the context menu's link items, and back and forward by key and mouse.
// Navigations that page script starts are left to the engine.

#include "shell/runtime/window/navigation.h"

#include <algorithm>
#include <array>
#include <memory>

#include "shell/runtime/gate/gate.h"
#include "shell/runtime/local_scheme.h"
#include "shell/runtime/texts.h"
#include "shell/runtime/window/window.h"
#include "shell/runtime/window/window_chrome.h"
#include "shell/runtime/window/window_notice.h"
#include "shell/url/url.h"

namespace shell {
namespace {

std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

bool desktop_scheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

}  // namespace

bool admitted_for_window(const Gate& gate, std::string_view label, std::string_view uri,
                         std::string_view start_address) {
  if (is_local_address(uri)) {
    // The local scheme's URLs have an opaque origin: a window on an embedded page keeps the
    // other embedded pages as its own.
    if (is_local_address(start_address)) return true;
  } else {
    auto target = url::parse(uri);
    if (!target) return false;
    if (auto start = url::parse(start_address);
        start && start->origin() != "null" && start->origin() == target->origin()) {
      return true;
    }
  }
  return gate.belongs_to_window(label, uri);
}

bool window_owns_document(const WindowChrome& chrome, std::string_view uri) {
  return admitted_for_window(chrome.window.host.gate(), chrome.label, uri, chrome.start_address);
}

LinkRoute route_link(std::string_view uri, bool admitted) {
  if (admitted) return LinkRoute::Window;
  const std::string scheme = lower_scheme(uri);
  if (desktop_scheme(scheme)) return LinkRoute::Desktop;
  // The engine's own documents follow its own rules (a top-level data: page it refuses).
  if (scheme == "about" || scheme == "blob" || scheme == "data") return LinkRoute::Window;
  return LinkRoute::Refused;
}

LinkRoute route_new_window(std::string_view uri, bool admitted) {
  // Only web addresses stay: an admitted embedded page (the local scheme) asked for in a new
  // window is a page's own trick, which a click in place reaches anyway.
  const std::string scheme = lower_scheme(uri);
  if (admitted && (scheme == "http" || scheme == "https")) return LinkRoute::Window;
  return desktop_scheme(scheme) ? LinkRoute::Desktop : LinkRoute::Refused;
}

namespace {

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // Only the user's own clicks: a navigation that page script starts keeps the engine's way.
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      !webkit_navigation_action_is_user_gesture(action)) {
    return FALSE;
  }
  const std::string uri = request_uri(action);
  // A middle click asks for a new window: the window's own pages open in place, the rest of the
  // web in the browser.
  const bool new_window = webkit_navigation_action_get_mouse_button(action) == 2;
  const bool admitted = window_owns_document(chrome, uri);
  const LinkRoute route = new_window ? route_new_window(uri, admitted) : route_link(uri, admitted);
  // In place, through the engine's own load, which asks the page's beforeunload first.
  if (route == LinkRoute::Window) return FALSE;
  if (route == LinkRoute::Desktop && chrome.hand_offs.take(g_get_monotonic_time()))
    launch_externally(chrome, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Loads `uri` in the window once the engine has finished asking for a new one; a load started
// from inside the request would race the page's own handling of window.open's answer.
void load_in_window(WindowChrome& chrome, const std::string& uri) {
  struct Pending {
    std::weak_ptr<WindowChrome> chrome;
    std::string uri;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* pending = static_cast<Pending*>(data);
        // The engine's load asks the page's beforeunload before it leaves the page.
        if (auto c = pending->chrome.lock())
          webkit_web_view_load_uri(c->view.get(), pending->uri.c_str());
        return G_SOURCE_REMOVE;
      },
      new Pending{chrome.weak_from_this(), uri},
      [](gpointer data) { delete static_cast<Pending*>(data); });
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  const std::string uri = request_uri(action);
  switch (route_new_window(uri, window_owns_document(chrome, uri))) {
    case LinkRoute::Window:
      load_in_window(chrome, uri);
      break;
    case LinkRoute::Desktop:
      if (chrome.hand_offs.take(g_get_monotonic_time())) launch_externally(chrome, uri);
      break;
    case LinkRoute::Refused:
      break;
  }
  return nullptr;  // no second window
}

bool opens_new_window(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

void on_open_in_browser(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* chrome = static_cast<std::weak_ptr<WindowChrome>*>(data);
  if (auto c = chrome->lock()) launch_externally(*c, g_variant_get_string(parameter, nullptr));
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  // The items that would open a second window do nothing in a single-window program.
  gint position = -1;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  gint index = 0;
  for (GList* l = items; l; l = l->next, ++index) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (!opens_new_window(webkit_context_menu_item_get_stock_action(item))) continue;
    if (webkit_context_menu_item_get_stock_action(item) ==
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
      position = index;
    webkit_context_menu_remove(menu, item);
    --index;
  }
  g_list_free(items);

  const char* link = webkit_hit_test_result_context_is_link(hit)
                         ? webkit_hit_test_result_get_link_uri(hit)
                         : nullptr;
  if (link && route_new_window(link, window_owns_document(chrome, link)) == LinkRoute::Desktop) {
    GSimpleAction* action = g_simple_action_new("open-link-in-browser", G_VARIANT_TYPE_STRING);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(on_open_in_browser),
        new std::weak_ptr<WindowChrome>(chrome.weak_from_this()),
        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<WindowChrome>*>(p); },
        GConnectFlags(0));
    WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
        G_ACTION(action), ui_text(UiText::OpenLinkInBrowser, chrome.language).c_str(),
        g_variant_new_string(link));
    g_object_unref(action);
    if (position >= 0) {
      webkit_context_menu_insert(menu, item, position);
    } else {
      webkit_context_menu_prepend(menu, item);
    }
  }
  return FALSE;
}

// Runs before the engine sees the event, so that the gesture is counted before any request that
// the page's handler of it makes.
gboolean on_user_input(GtkWidget*, GdkEvent* event, gpointer data) {
  // A touch is one gesture from its start, however it moves.
  if (event->type == GDK_TOUCH_UPDATE || event->type == GDK_TOUCH_END) return FALSE;
  static_cast<WindowChrome*>(data)->hand_offs.user_input(g_get_monotonic_time());
  return FALSE;
}

}  // namespace

void launch_externally(WindowChrome& chrome, const std::string& uri) {
  // No program could be given it: say so, without the address, which is too long to show too.
  if (uri.size() > kLongestHandedAddress) {
    show_window_notice(chrome, Notice::AddressTooLong);
    return;
  }
  struct Pending {
    std::weak_ptr<WindowChrome> chrome;
    std::string uri;
  };
  GObjectPtr<GdkAppLaunchContext> launch(
      gdk_display_get_app_launch_context(gtk_widget_get_display(chrome.toplevel.get())));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        // Why it failed does not matter, but for an address the system would not pass on: the
        // notice names the address.
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &raw)) return;
        const GErrorPtr error(raw);
        const bool too_long =
            error && error->domain == G_SPAWN_ERROR && error->code == G_SPAWN_ERROR_TOO_BIG;
        if (auto c = pending->chrome.lock()) {
          if (too_long) {
            show_window_notice(*c, Notice::AddressTooLong);
          } else {
            show_window_notice(*c, Notice::NoHandler, pending->uri);
          }
        }
      },
      new Pending{chrome.weak_from_this(), uri});
}

void watch_navigation(WindowChrome& chrome) {
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(chrome.view.get(), signal, G_CALLBACK(on_user_input), &chrome);
  }
  g_signal_connect(chrome.view.get(), "decide-policy", G_CALLBACK(on_decide_policy), &chrome);
  g_signal_connect(chrome.view.get(), "create", G_CALLBACK(on_create), &chrome);
  g_signal_connect(chrome.view.get(), "context-menu", G_CALLBACK(on_context_menu), &chrome);
}

}  // namespace shell
