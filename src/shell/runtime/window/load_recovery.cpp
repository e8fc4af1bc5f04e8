// Loads of a window: the progress bar while a page loads, the runtime's own page in place of a
// page that failed to load, and the retries that bring the page back by themselves.

#include "shell/runtime/window/load_recovery.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "shell/runtime/window/download_notice.h"
#include "shell/runtime/window/load_decisions.h"
#include "shell/runtime/window/navigation.h"
#include "shell/runtime/window/window.h"
#include "shell/runtime/window/window_chrome.h"

namespace shell {

LoadState::~LoadState() {
  if (retry_timer) g_source_remove(retry_timer);
  if (commit_deadline_timer) g_source_remove(commit_deadline_timer);
  if (network_handler)
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler);
}

std::optional<RuntimePageKind> page_for_failure(const GError* error, bool certificate,
                                                bool network_available, bool own_page) {
  if (certificate) return RuntimePageKind::Certificate;
  if (error) {
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
      return std::nullopt;
    // Policy errors are the runtime's own decisions (a link sent to the browser, a response
    // turned into a download, an address the engine cannot show), never a failure to explain.
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR)
      return std::nullopt;
    // WebKitGTK 2.50 fails a load whose network process died with an error of its internal
    // domain ("WebKit encountered an internal error"), none of the public ones: the shell's own
    // part failed, not the service nor the network.
    if (error->domain == g_quark_from_static_string("WebKitErrorDomain") &&
        error->code == kEngineInternalError)
      return RuntimePageKind::EngineFailed;
  }
  if (!network_available) return RuntimePageKind::Offline;
  return own_page ? RuntimePageKind::Unreachable : RuntimePageKind::UnreachableForeign;
}

namespace {

LoadFacts load_facts(const WindowChrome& chrome) {
  return {chrome.loads.runtime_page_shown, chrome.loads.own_page_committed,
          chrome.loads.pending_uri, chrome.start_address};
}

gboolean retry_due(gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  chrome.loads.retry_timer = 0;
  ++chrome.loads.retry_attempt;
  // A reload of the runtime page loads the address it stands in for in the same history entry,
  // so that an outage of any length leaves one entry behind.
  if (chrome.loads.runtime_page_shown && !chrome.loads.failed_uri.empty())
    webkit_web_view_reload(chrome.view.get());
  return G_SOURCE_REMOVE;
}

void stop_retrying(WindowChrome& chrome) {
  if (chrome.loads.retry_timer) g_source_remove(chrome.loads.retry_timer);
  chrome.loads.retry_timer = 0;
}

void stop_commit_deadline(WindowChrome& chrome) {
  if (chrome.loads.commit_deadline_timer) g_source_remove(chrome.loads.commit_deadline_timer);
  chrome.loads.commit_deadline_timer = 0;
}

void show_failure(WindowChrome& chrome, const std::string& uri, const GError* error,
                  bool certificate, std::optional<unsigned> retry_after = std::nullopt) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  const bool own = window_owns_document(chrome, uri);
  const auto kind =
      page_for_failure(error, certificate, g_network_monitor_get_network_available(monitor), own);
  if (!kind) return;
  if (*kind == RuntimePageKind::EngineFailed) {
    // The engine is still taking in the death of its network process: a page loaded from this
    // handler is dropped. It is shown once the main loop has come round.
    struct Pending {
      std::weak_ptr<WindowChrome> chrome;
      std::string uri;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          const auto* pending = static_cast<Pending*>(data);
          if (auto c = pending->chrome.lock())
            show_runtime_page(*c, RuntimePageKind::EngineFailed, pending->uri);
          return G_SOURCE_REMOVE;
        },
        new Pending{chrome.weak_from_this(), uri},
        [](gpointer data) { delete static_cast<Pending*>(data); });
  } else {
    show_runtime_page(chrome, *kind, uri);
  }
  stop_retrying(chrome);
  // Only the window's own pages are tried again by themselves; a foreign host gets the page and
  // its button, not a loop of requests.
  if (own) {
    chrome.loads.retry_timer = g_timeout_add_seconds(
        retry_wait_seconds(chrome.loads.retry_attempt, retry_after), retry_due, &chrome);
  }
}

gboolean commit_deadline_passed(gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  chrome.loads.commit_deadline_timer = 0;
  if (chrome.loads.pending_uri.empty()) return G_SOURCE_REMOVE;
  // The server took the connection and says nothing: the same as one that cannot be reached.
  // The runtime page's load cancels the pending one.
  const std::string uri = chrome.loads.pending_uri;
  gtk_widget_hide(chrome.loads.progress);
  show_failure(chrome, uri, nullptr, false);
  return G_SOURCE_REMOVE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  gtk_widget_hide(chrome.loads.progress);
  chrome.loads.pending_uri.clear();
  stop_commit_deadline(chrome);
  if (auto outage = std::exchange(chrome.loads.outage, std::nullopt)) {
    // The response turned away in decide-policy: its failure is the outage's page.
    show_failure(chrome, outage->uri, nullptr, false, outage->retry_after);
    return TRUE;
  }
  show_failure(chrome, uri ? uri : "", error, false);
  return TRUE;  // never the engine's own one-line error page
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                       gpointer data) {
  // No exception is ever allowed for the certificate: the page says what happened, no more.
  auto& chrome = *static_cast<WindowChrome*>(data);
  gtk_widget_hide(chrome.loads.progress);
  chrome.loads.pending_uri.clear();
  stop_commit_deadline(chrome);
  show_failure(chrome, uri ? uri : "", nullptr, true);
  return TRUE;
}

// A 502, 503 or 504 of the window's own top document is a deploy or an overloaded gateway: the
// runtime's page and the retries stand in for the server's page, as for a server that cannot be
// reached. The engine reports the turned-away response as a failed load, which shows the page.
gboolean on_response_decision(WebKitWebView*, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  const char* uri = webkit_uri_response_get_uri(response);
  if (!uri || !status_is_outage(webkit_uri_response_get_status_code(response)) ||
      !window_owns_document(chrome, uri))
    return FALSE;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* retry_after =
      headers ? soup_message_headers_get_one(headers, "Retry-After") : nullptr;
  chrome.loads.outage = LoadState::Outage{
      uri, retry_after ? parse_retry_after(retry_after, std::time(nullptr)) : std::nullopt};
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (!chrome.loads.runtime_page_pending) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(chrome.loads.progress), 0.1);
        gtk_widget_show(chrome.loads.progress);
        const char* uri = webkit_web_view_get_uri(view);
        chrome.loads.pending_uri = uri ? uri : "";
        chrome.loads.outage.reset();
        stop_commit_deadline(chrome);
        if (commit_deadline_applies(load_facts(chrome))) {
          chrome.loads.commit_deadline_timer =
              g_timeout_add(static_cast<guint>(chrome.host.first_commit_deadline().count()),
                            commit_deadline_passed, &chrome);
        }
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      if (!chrome.loads.runtime_page_pending) {
        const char* uri = webkit_web_view_get_uri(view);
        chrome.loads.pending_uri = uri ? uri : "";
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (!chrome.loads.runtime_page_pending) chrome.loads.own_page_committed = true;
      chrome.loads.runtime_page_shown = chrome.loads.runtime_page_pending;
      chrome.loads.runtime_page_pending = false;
      chrome.loads.pending_uri.clear();
      stop_commit_deadline(chrome);
      // A new document: the notices about the last one go, a download under way stays.
      if (chrome.notices.shown != Notice::None) show_window_notice(chrome, Notice::None);
      forget_ended_downloads(GTK_WIDGET(chrome.view.get()));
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
  // The network is back: try at once rather than at the next step of the back-off, any page, as
  // the offline page promises.
  stop_retrying(chrome);
  chrome.loads.retry_attempt = 0;
  webkit_web_view_reload(chrome.view.get());
}

// Whether a page lies behind the runtime page for `uri`: a failed new load leaves the current
// entry behind it; a failed reload or retry takes the current entry's place.
bool page_behind(WindowChrome& chrome, const std::string& uri) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(chrome.view.get());
  WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list);
  if (!current) return false;
  const char* current_uri = webkit_back_forward_list_item_get_uri(current);
  if (current_uri && uri == current_uri) return webkit_web_view_can_go_back(chrome.view.get());
  return true;
}

}  // namespace

void show_runtime_page(WindowChrome& chrome, RuntimePageKind kind, const std::string& uri) {
  chrome.loads.failed_uri = uri;
  chrome.loads.runtime_page_pending = true;
  const bool load_failure =
      kind != RuntimePageKind::Crashed && kind != RuntimePageKind::CrashedAgain;
  const std::string html =
      render_runtime_page(kind, chrome.language, uri, load_failure && page_behind(chrome, uri));
  // The page stands in for `uri`: the view reports that address, and the page's button and F5
  // load it again. Whatever address its document reports, its command calls are refused.
  webkit_web_view_load_alternate_html(chrome.view.get(), html.c_str(), uri.c_str(), nullptr);
  // The page's one button takes the focus in the page (autofocus); the page itself must have
  // the window's keyboard for Enter to reach it. A crash page always takes it: the page the user
  // was in has gone, and a notice that held the keyboard may have gone with it. An error page
  // comes back with each retry, and takes it only when nothing else has it.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(chrome.toplevel.get()));
  if (kind == RuntimePageKind::Crashed || kind == RuntimePageKind::CrashedAgain || !focus)
    gtk_widget_grab_focus(GTK_WIDGET(chrome.view.get()));
}

void reload_page(WindowChrome& chrome, bool bypass_cache) {
  const ReloadPlan plan = plan_reload(load_facts(chrome), bypass_cache);
  switch (plan.kind) {
    case ReloadKind::Load:
      if (!plan.address.empty()) webkit_web_view_load_uri(chrome.view.get(), plan.address.c_str());
      break;
    case ReloadKind::ReloadBypassingCache:
      webkit_web_view_reload_bypass_cache(chrome.view.get());
      break;
    case ReloadKind::Reload:
      webkit_web_view_reload(chrome.view.get());
      break;
  }
}

void watch_loads(WindowChrome& chrome) {
  WebKitWebView* view = chrome.view.get();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &chrome);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &chrome);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), &chrome);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(on_progress), &chrome);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_response_decision), &chrome);
  chrome.loads.network_handler = g_signal_connect(
      g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), &chrome);
}

}  // namespace shell
