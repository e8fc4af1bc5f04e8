#pragma once
// What every window of the runtime does for the person using it, beyond showing its page: the
// runtime's own pages when a load fails or the web process dies, a thin progress bar while a page
// loads, links and new windows that leave the window's pages for the desktop's browser, back and
// forward, zoom, reload, print, notices, and closing through the page's beforeunload. Attached to
// a window when it is created and gone with it. Each concern keeps its state in a part of its own,
// declared beside its handlers: loads (load_recovery.h), the web process (web_process_watch.h),
// the window's notice (window_notice.h), closing (closing.h), the strip over a document that is
// not the window's own (foreign_strip.h) and find in the page (find_bar.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/ui_language.h"
#include "shell/runtime/window/closing.h"
#include "shell/runtime/window/find_bar.h"
#include "shell/runtime/window/foreign_strip.h"
#include "shell/runtime/window/load_recovery.h"
#include "shell/runtime/window/navigation.h"
#include "shell/runtime/window/web_process_watch.h"
#include "shell/runtime/window/window_notice.h"

namespace shell {

struct Window;
class WindowHost;

struct WindowChrome : std::enable_shared_from_this<WindowChrome> {
  WindowChrome(Window& window, std::string start_address);
  ~WindowChrome();
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  Window& window;
  WindowHost& host;  // the application, which outlives every window and its chrome
  const std::string label;
  const std::string start_address;
  const UiLanguage language;
  GObjectPtr<WebKitWebView> view;  // a reference of our own, so handlers can always be removed
  GObjectPtr<GtkWidget> toplevel;

  LoadState loads;
  GestureHandOffs hand_offs;  // links and new windows: one hand-off a gesture (navigation.h)
  ProcessState process;
  NoticeState notices;
  CloseState closing;
  ForeignStripState strip;
  FindState find;
};

// Builds the window's chrome around its web view; called once, before the first load.
std::shared_ptr<WindowChrome> attach_window_chrome(Window& window, const std::string& address);

}  // namespace shell
