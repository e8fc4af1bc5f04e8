#pragma once
// What every window of the runtime does for the person using it, beyond showing its page: the
// runtime's own pages when a load fails or the web process dies, a thin progress bar while a page
// loads, links and new windows that leave the window's pages for the desktop's browser, back and
// forward, zoom, reload, print, and closing through the page's beforeunload. Attached to a window
// when it is created and gone with it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/runtime/window/error_page.h"
#include "shell/runtime/gobject_ptr.h"

namespace shell {

struct Window;
namespace policy {
class AccessPolicy;
}

enum class Notice { None, NotResponding, NoHandler };

struct WindowChrome : std::enable_shared_from_this<WindowChrome> {
  WindowChrome(Window& window, std::string start_address, const policy::AccessPolicy& policy);
  ~WindowChrome();
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  Window& window;
  const std::string label;
  const std::string start_address;
  const policy::AccessPolicy& policy;
  const UiLanguage language;
  GObjectPtr<WebKitWebView> view;  // a reference of our own, so handlers can always be removed
  GObjectPtr<GtkWidget> toplevel;

  // Loads.
  GtkWidget* progress = nullptr;      // the thin bar over the top of the view
  bool runtime_page_pending = false;  // a runtime page was asked for and has not committed yet
  bool runtime_page_shown = false;    // the committed document is one of the runtime's pages
  std::string failed_uri;             // the address the runtime page stands in for
  int retry_attempt = 0;
  guint retry_timer = 0;
  gulong network_handler = 0;

  // The web process.
  gint64 last_crash_us = 0;  // monotonic time of the last crash, 0 before the first
  guint crash_reload_timer = 0;

  // The window's notice (notice.h) while it shows one of the chrome's own.
  GtkWidget* notice_bar = nullptr;
  Notice notice = Notice::None;

  // Closing while downloads are under way: the question asked, and the user's yes to it.
  GtkWidget* close_question = nullptr;  // weak
  bool downloads_confirmed = false;
};

// Builds the window's chrome around its web view; called once, before the first load.
std::shared_ptr<WindowChrome> attach_window_chrome(Window& window, const std::string& address,
                                                   const policy::AccessPolicy& policy);

// Whether the window's current document is one of the runtime's own pages, which get no
// command rights whatever the address they stand in for.
bool shows_runtime_page(const Window& window);

// Shows the runtime page `kind` in place of the document at `uri`.
void show_runtime_page(WindowChrome& chrome, RuntimePageKind kind, const std::string& uri);
// Loads `uri` again, or the address a runtime page stands in for; F5 and the Retry button.
void reload_page(WindowChrome& chrome, bool bypass_cache = false);

// The window's notice: `kind` with its text (and `detail` after it), or none for Notice::None.
void show_window_notice(WindowChrome& chrome, Notice kind, const std::string& detail = {});

// Opens `uri` with the desktop's default handler for its scheme; a failure becomes a notice.
void launch_externally(WindowChrome& chrome, const std::string& uri);

// Closing as the window's close button does: through the page's beforeunload.
void request_close(WindowChrome& chrome);

// Handlers of each concern, connected by attach_window_chrome.
void watch_loads(WindowChrome& chrome);
void watch_web_process(WindowChrome& chrome);
void watch_navigation(WindowChrome& chrome);
void watch_keys(WindowChrome& chrome);

}  // namespace shell
