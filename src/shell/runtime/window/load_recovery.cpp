// Loads of a window: the progress bar while a page loads, the runtime's own page in place of a
// page that failed to load, and the retries that bring the page back by themselves.

#include "shell/runtime/window/load_recovery.h"

#include <algorithm>

#include "shell/runtime/window/window_chrome.h"

namespace shell {

LoadState::~LoadState() {
  if (retry_timer) g_source_remove(retry_timer);
  if (network_handler)
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler);
}

std::optional<RuntimePageKind> page_for_failure(const GError* error, bool certificate,
                                                bool network_available) {
  if (certificate) return RuntimePageKind::Certificate;
  if (error) {
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
      return std::nullopt;
    // Policy errors are the runtime's own decisions (a link sent to the browser, a response
    // turned into a download, an address the engine cannot show), never a failure to explain.
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR)
      return std::nullopt;
  }
  return network_available ? RuntimePageKind::Unreachable : RuntimePageKind::Offline;
}

unsigned retry_delay_seconds(int attempt) {
  return attempt >= 4 ? 30u : std::min(30u, 2u << std::max(attempt, 0));
}

namespace {

gboolean retry_due(gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  chrome.loads.retry_timer = 0;
  ++chrome.loads.retry_attempt;
  if (chrome.loads.runtime_page_shown && !chrome.loads.failed_uri.empty())
    webkit_web_view_load_uri(chrome.view.get(), chrome.loads.failed_uri.c_str());
  return G_SOURCE_REMOVE;
}

void stop_retrying(WindowChrome& chrome) {
  if (chrome.loads.retry_timer) g_source_remove(chrome.loads.retry_timer);
  chrome.loads.retry_timer = 0;
}

void show_failure(WindowChrome& chrome, const std::string& uri, const GError* error,
                  bool certificate) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  const auto kind =
      page_for_failure(error, certificate, g_network_monitor_get_network_available(monitor));
  if (!kind) return;
  show_runtime_page(chrome, *kind, uri);
  stop_retrying(chrome);
  chrome.loads.retry_timer =
      g_timeout_add_seconds(retry_delay_seconds(chrome.loads.retry_attempt), retry_due, &chrome);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  gtk_widget_hide(chrome.loads.progress);
  show_failure(chrome, uri ? uri : "", error, false);
  return TRUE;  // never the engine's own one-line error page
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                       gpointer data) {
  // No exception is ever allowed for the certificate: the page says what happened, no more.
  auto& chrome = *static_cast<WindowChrome*>(data);
  gtk_widget_hide(chrome.loads.progress);
  show_failure(chrome, uri ? uri : "", nullptr, true);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (!chrome.loads.runtime_page_pending) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(chrome.loads.progress), 0.1);
        gtk_widget_show(chrome.loads.progress);
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      chrome.loads.runtime_page_shown = chrome.loads.runtime_page_pending;
      chrome.loads.runtime_page_pending = false;
      break;
    case WEBKIT_LOAD_FINISHED:
      gtk_widget_hide(chrome.loads.progress);
      // A page of its own, not one of the runtime's: the failure is over.
      if (!chrome.loads.runtime_page_pending && !chrome.loads.runtime_page_shown) {
        stop_retrying(chrome);
        chrome.loads.retry_attempt = 0;
        chrome.loads.failed_uri.clear();
      }
      break;
    default:
      break;
  }
}

void on_progress(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (!webkit_web_view_is_loading(view) || chrome.loads.runtime_page_pending) return;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(chrome.loads.progress),
                                std::max(0.1, webkit_web_view_get_estimated_load_progress(view)));
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (!available || !chrome.loads.runtime_page_shown || chrome.loads.failed_uri.empty()) return;
  // The network is back: try at once rather than at the next step of the back-off.
  stop_retrying(chrome);
  chrome.loads.retry_attempt = 0;
  webkit_web_view_load_uri(chrome.view.get(), chrome.loads.failed_uri.c_str());
}

}  // namespace

void show_runtime_page(WindowChrome& chrome, RuntimePageKind kind, const std::string& uri) {
  chrome.loads.failed_uri = uri;
  chrome.loads.runtime_page_pending = true;
  const std::string html = render_runtime_page(kind, chrome.language, uri);
  // The page stands in for `uri`: the view reports that address, and the page's button and F5
  // load it again. Whatever address its document reports, its command calls are refused.
  webkit_web_view_load_alternate_html(chrome.view.get(), html.c_str(), uri.c_str(), nullptr);
}

void reload_page(WindowChrome& chrome, bool bypass_cache) {
  if (chrome.loads.runtime_page_shown && !chrome.loads.failed_uri.empty()) {
    webkit_web_view_load_uri(chrome.view.get(), chrome.loads.failed_uri.c_str());
  } else if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(chrome.view.get());
  } else {
    webkit_web_view_reload(chrome.view.get());
  }
}

void watch_loads(WindowChrome& chrome) {
  WebKitWebView* view = chrome.view.get();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &chrome);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &chrome);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), &chrome);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(on_progress), &chrome);
  chrome.loads.network_handler = g_signal_connect(
      g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), &chrome);
}

}  // namespace shell
