#pragma once
// Loads of a window and how the runtime answers a failed one: the progress bar while a page
// loads, which of its pages stands in for the page, and when it tries again by itself.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "shell/runtime/window/error_page.h"

namespace shell {

struct WindowChrome;

// The state of a window's loads.
struct LoadState {
  LoadState() = default;
  ~LoadState();
  LoadState(const LoadState&) = delete;
  LoadState& operator=(const LoadState&) = delete;

  GtkWidget* progress = nullptr;      // the thin bar over the top of the view
  bool runtime_page_pending = false;  // a runtime page was asked for and has not committed yet
  bool runtime_page_shown = false;    // the committed document is one of the runtime's pages
  std::string failed_uri;             // the address the runtime page stands in for
  int retry_attempt = 0;
  guint retry_timer = 0;
  gulong network_handler = 0;
  std::string pending_uri;          // the load under way, until it commits or fails
  bool own_page_committed = false;  // a document other than the runtime's has committed
  guint commit_deadline_timer = 0;  // the first-commit deadline (load_decisions.h) of that load
  // A 502, 503 or 504 of the window's own top document turned away in decide-policy: the
  // runtime's page follows when the engine reports the load's end.
  struct Outage {
    std::string uri;
    std::optional<unsigned> retry_after;
  };
  std::optional<Outage> outage;
};

// The runtime page for a failed top-level load, or none when the failure is no failure to show
// (a load the user or the engine cancelled, a navigation the policy turned into a download or
// stopped). `certificate` is set for a load refused for its TLS certificate; `own_page` when the
// address is one of the window's own, whose page speaks of the service.
std::optional<RuntimePageKind> page_for_failure(const GError* error, bool certificate,
                                                bool network_available, bool own_page = true);
// The code of the engine's internal error in its "WebKitErrorDomain".
inline constexpr int kEngineInternalError = 300;

// Shows the runtime page `kind` in place of the document at `uri`.
void show_runtime_page(WindowChrome& chrome, RuntimePageKind kind, const std::string& uri);
// F5 and Ctrl+R: loads the page again, the address a runtime page stands in for, or the load
// still pending (load_decisions.h, plan_reload).
void reload_page(WindowChrome& chrome, bool bypass_cache = false);

// Connects the handlers of the window's loads; called by attach_window_chrome.
void watch_loads(WindowChrome& chrome);

}  // namespace shell
