// The window's chrome put together: the progress bar over the view, the handlers of each
// concern, and the window brought up by a click on one of its notifications; connected once and
// gone with the window.

#include "shell/runtime/window/window_chrome.h"

#include "shell/runtime/window/download_question.h"
#include "shell/runtime/window/foreign_strip.h"
#include "shell/runtime/window/navigation.h"
#include "shell/runtime/window/window.h"
#include "shell/runtime/window/window_keys.h"
#include "shell/runtime/window/zoom_memory.h"

namespace shell {
namespace {

void follow_view_top(GtkWidget* view, GdkRectangle*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  // In the overlay's own coordinates: under client-side decorations (Wayland) the title bar and
  // the shadow lie above the overlay inside the same toplevel.
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(view, gtk_widget_get_parent(chrome.loads.progress), 0, 0,
                                        &x, &y))
    return;
  // Only a change moves the bar; setting the same margin again would lay out the window again.
  if (gtk_widget_get_margin_top(chrome.loads.progress) != y)
    gtk_widget_set_margin_top(chrome.loads.progress, y);
}

// A click on one of the page's desktop notifications brings the window up, from another
// workspace or minimised, as a browser's does; the engine itself only tells the page.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  g_signal_connect_data(
      notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer p) {
        if (auto c = static_cast<std::weak_ptr<WindowChrome>*>(p)->lock())
          gtk_window_present(GTK_WINDOW(c->toplevel.get()));
      }),
      new std::weak_ptr<WindowChrome>(chrome.weak_from_this()),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<WindowChrome>*>(p); },
      GConnectFlags(0));
  return FALSE;  // the engine shows it on the desktop as before
}

}  // namespace

WindowChrome::WindowChrome(Window& w, std::string address)
    : window(w),
      host(w.host),
      label(w.label),
      start_address(std::move(address)),
      language(ui_language()),
      view(WEBKIT_WEB_VIEW(g_object_ref(w.view))),
      toplevel(GTK_WIDGET(g_object_ref(w.widget))) {}

// The timers and the network handler go with the parts that hold them.
WindowChrome::~WindowChrome() {
  g_signal_handlers_disconnect_by_data(view.get(), this);
  g_signal_handlers_disconnect_by_data(toplevel.get(), this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view.get()), this);
  forget_window_notice(*this);
}

std::shared_ptr<WindowChrome> attach_window_chrome(Window& window, const std::string& address) {
  auto chrome = std::make_shared<WindowChrome>(window, address);

  // The progress bar floats over the top edge of the page, so the page never moves when it
  // appears. The window's overlay holds its whole box, not the view alone, so that the view stays
  // a direct child of the box, where the menu bar is placed above it; the bar follows the view's
  // top edge below it.
  GtkWidget* overlay = window.overlay;
  chrome->loads.progress = gtk_progress_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(chrome->loads.progress), "osd");
  gtk_widget_set_valign(chrome->loads.progress, GTK_ALIGN_START);
  gtk_widget_set_no_show_all(chrome->loads.progress, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), chrome->loads.progress);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), chrome->loads.progress, TRUE);
  g_signal_connect(window.view, "size-allocate", G_CALLBACK(follow_view_top), chrome.get());

  watch_loads(*chrome);
  watch_web_process(*chrome);
  watch_navigation(*chrome);
  watch_keys(*chrome);
  watch_foreign_pages(*chrome);
  restore_zoom(*chrome);
  watch_window_downloads(chrome->view.get(), window.host.gate(), chrome->label,
                         chrome->start_address);
  watch_beforeunload(*chrome);
  g_signal_connect(window.view, "show-notification", G_CALLBACK(on_show_notification),
                   chrome.get());
  return chrome;
}

bool shows_runtime_page(const Window& window) {
  return window.chrome && window.chrome->loads.runtime_page_shown;
}

}  // namespace shell
