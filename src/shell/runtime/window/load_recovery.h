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
};

// The runtime page for a failed top-level load, or none when the failure is no failure to show
// (a load the user or the engine cancelled, a navigation the policy turned into a download or
// stopped). `certificate` is set for a load refused for its TLS certificate.
std::optional<RuntimePageKind> page_for_failure(const GError* error, bool certificate,
                                                bool network_available);

// Seconds before the automatic retry number `attempt` (0 for the first): doubling from two
// seconds, never more than thirty.
unsigned retry_delay_seconds(int attempt);

// Shows the runtime page `kind` in place of the document at `uri`.
void show_runtime_page(WindowChrome& chrome, RuntimePageKind kind, const std::string& uri);
// Loads `uri` again, or the address a runtime page stands in for; F5 and the Retry button.
void reload_page(WindowChrome& chrome, bool bypass_cache = false);

// Connects the handlers of the window's loads; called by attach_window_chrome.
void watch_loads(WindowChrome& chrome);

}  // namespace shell
