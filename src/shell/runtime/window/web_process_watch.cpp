// The window's web process, watched: WebKitGTK (2.50) neither shows a page for a dead process
// nor reloads it; a dead process leaves the last frame, then grey. After Wait it does not tell
// again that the process still does not answer (the keys bring the notice back, window_keys).

#include "shell/runtime/window/web_process_watch.h"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/runtime/window/window_chrome.h"

namespace shell {
namespace {

constexpr gint64 kCrashWindowUs = 60 * G_USEC_PER_SEC;
constexpr guint kCrashReloadMs = 1500;

gboolean reload_after_crash(gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  chrome.process.crash_reload_timer = 0;
  if (chrome.loads.runtime_page_shown) reload_page(chrome);
  return G_SOURCE_REMOVE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (chrome.closing.window_going) return;
  show_window_notice(chrome, Notice::None);
  const char* current = webkit_web_view_get_uri(view);
  // The address the crash page stands in for: the page's own, or the one a runtime page was
  // already standing in for.
  std::string uri = chrome.loads.runtime_page_shown && !chrome.loads.failed_uri.empty()
                        ? chrome.loads.failed_uri
                        : std::string(current ? current : "");
  if (uri.empty()) uri = chrome.start_address;  // it died before the first page committed
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    // The user chose Reload on the notice of a page that had stopped answering.
    if (!uri.empty()) webkit_web_view_load_uri(view, uri.c_str());
    return;
  }
  const gint64 now = g_get_monotonic_time();
  const bool again =
      chrome.process.last_crash_us != 0 && now - chrome.process.last_crash_us < kCrashWindowUs;
  chrome.process.last_crash_us = now;
  show_runtime_page(chrome, again ? RuntimePageKind::CrashedAgain : RuntimePageKind::Crashed, uri);
  if (chrome.process.crash_reload_timer) g_source_remove(chrome.process.crash_reload_timer);
  chrome.process.crash_reload_timer =
      again ? 0 : g_timeout_add(kCrashReloadMs, reload_after_crash, &chrome);
}

void on_responsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (!webkit_web_view_get_is_web_process_responsive(view)) {
    show_window_notice(chrome, Notice::NotResponding);
  } else if (chrome.notices.shown == Notice::NotResponding) {
    show_window_notice(chrome, Notice::None);
  }
}

}  // namespace

ProcessState::~ProcessState() {
  if (crash_reload_timer) g_source_remove(crash_reload_timer);
}

bool web_process_answers(const WindowChrome& chrome) {
  return webkit_web_view_get_is_web_process_responsive(chrome.view.get());
}

void end_stuck_web_process(WindowChrome& chrome) {
  webkit_web_view_terminate_web_process(chrome.view.get());
}

void watch_web_process(WindowChrome& chrome) {
  g_signal_connect(chrome.view.get(), "web-process-terminated", G_CALLBACK(on_terminated), &chrome);
  g_signal_connect(chrome.view.get(), "notify::is-web-process-responsive",
                   G_CALLBACK(on_responsive), &chrome);
}

}  // namespace shell
