#include "shell/runtime/window/window_keys.h"

#include <array>
#include <memory>

#include <webkit2/webkit2.h>

#include "shell/runtime/window/find_bar.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/print.h"
#include "shell/runtime/window/window_chrome.h"
#include "shell/runtime/window/zoom_memory.h"

namespace shell {

double zoom_step(double current, int direction) {
  static constexpr std::array<double, 14> kSteps{0.30, 0.50, 0.67, 0.80, 0.90, 1.00, 1.10,
                                                 1.20, 1.33, 1.50, 1.70, 2.00, 2.40, 3.00};
  constexpr double kSlack = 0.005;  // a level set by hand between steps counts as its neighbour
  if (direction > 0) {
    for (double step : kSteps)
      if (step > current + kSlack) return step;
    return kSteps.back();
  }
  if (direction < 0) {
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
      if (*it < current - kSlack) return *it;
    return kSteps.front();
  }
  return 1.0;
}

namespace {

void zoom(WindowChrome& chrome, int direction) {
  WebKitWebView* view = chrome.view.get();
  const double level = zoom_step(webkit_web_view_get_zoom_level(view), direction);
  if (level == webkit_web_view_get_zoom_level(view)) return;  // at an end: nothing to remember
  webkit_web_view_set_zoom_level(view, level);
  remember_zoom(chrome);
}

// The key as the Latin layout of the same physical key gives it, so that Ctrl+R and the rest
// work while a Persian (or any other) keyboard layout is active, as GTK's own accelerators do.
guint latin_keyval(const GdkEventKey* event) {
  if (event->group == 0) return event->keyval;
  guint keyval = event->keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                      static_cast<GdkModifierType>(event->state), 0, &keyval,
                                      nullptr, nullptr, nullptr);
  return keyval;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  WebKitWebView* view = chrome.view.get();
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = latin_keyval(event);
  const bool ctrl = mods == GDK_CONTROL_MASK;
  const bool ctrl_shift = mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const bool alt = mods == GDK_MOD1_MASK;
  const bool none = mods == 0;

  if ((ctrl || ctrl_shift) &&
      (key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add)) {
    zoom(chrome, +1);
  } else if (ctrl && (key == GDK_KEY_minus || key == GDK_KEY_KP_Subtract)) {
    zoom(chrome, -1);
  } else if (ctrl && (key == GDK_KEY_0 || key == GDK_KEY_KP_0)) {
    zoom(chrome, 0);
  } else if ((none && key == GDK_KEY_F5) || (ctrl && (key == GDK_KEY_r || key == GDK_KEY_R)) ||
             (mods == GDK_SHIFT_MASK && key == GDK_KEY_F5) ||
             (ctrl_shift && (key == GDK_KEY_r || key == GDK_KEY_R))) {
    // A process that does not answer cannot reload its page: it is ended, and a new one loads
    // the page, as the notice's Reload does.
    if (!web_process_answers(chrome)) {
      end_stuck_web_process(chrome);
    } else {
      reload_page(chrome, /*bypass_cache=*/mods & GDK_SHIFT_MASK);
    }
  } else if (ctrl && (key == GDK_KEY_f || key == GDK_KEY_F)) {
    open_find_bar(chrome);
  } else if ((ctrl || ctrl_shift) && (key == GDK_KEY_g || key == GDK_KEY_G)) {
    find_again(chrome, ctrl_shift);
  } else if (ctrl && (key == GDK_KEY_p || key == GDK_KEY_P)) {
    print_page(chrome);
  } else if (ctrl &&
             (key == GDK_KEY_w || key == GDK_KEY_W || key == GDK_KEY_q || key == GDK_KEY_Q)) {
    request_close(chrome);
  } else if ((none || mods == GDK_SHIFT_MASK) && key == GDK_KEY_F6) {
    // Between the page and the window's notice, as GNOME's applications move between panes;
    // without a notice F6 is the page's.
    return cycle_notice_focus(GTK_WIDGET(view), mods == GDK_SHIFT_MASK);
  } else if ((alt && key == GDK_KEY_Left) || (none && key == GDK_KEY_Back)) {
    webkit_web_view_go_back(view);
  } else if ((alt && key == GDK_KEY_Right) || (none && key == GDK_KEY_Forward)) {
    webkit_web_view_go_forward(view);
  } else {
    // Everything else is the page's. A page that still does not answer says so again, also
    // after the user chose Wait: the engine tells of it only once.
    if (!web_process_answers(chrome) && chrome.notices.shown != Notice::NotResponding) {
      show_window_notice(chrome, Notice::NotResponding);
    }
    return FALSE;
  }
  return TRUE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == 8) {
    webkit_web_view_go_back(chrome.view.get());
    return TRUE;
  }
  if (event->button == 9) {
    webkit_web_view_go_forward(chrome.view.get());
    return TRUE;
  }
  return FALSE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  int direction = 0;
  if (event->direction == GDK_SCROLL_UP) direction = +1;
  if (event->direction == GDK_SCROLL_DOWN) direction = -1;
  if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0)
    direction = event->delta_y < 0 ? +1 : -1;
  if (direction != 0) zoom(chrome, direction);
  return TRUE;  // Ctrl with the wheel never scrolls the page
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  request_close(*static_cast<WindowChrome*>(data));
  return TRUE;  // the window goes when the page agrees (the view's "close")
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  auto keep = chrome.shared_from_this();  // the window's destruction drops its chrome
  gtk_widget_destroy(chrome.toplevel.get());
}

}  // namespace

void watch_keys(WindowChrome& chrome) {
  GtkWidget* view = GTK_WIDGET(chrome.view.get());
  g_signal_connect(chrome.toplevel.get(), "key-press-event", G_CALLBACK(on_key), &chrome);
  g_signal_connect(chrome.toplevel.get(), "delete-event", G_CALLBACK(on_delete), &chrome);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), &chrome);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), &chrome);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &chrome);
}

}  // namespace shell
