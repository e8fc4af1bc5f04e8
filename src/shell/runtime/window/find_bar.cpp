/*
 * Drives WebKit's find controller from a GtkSearchBar built on first use. Typed text starts a new
 * search, while Enter, the arrows and find_again() step through the matches of the text already
 * searched. The controller answers later by signal, so the step asked for waits in FindState until
 * on_found or on_not_found takes it. However the bar closes, the change of its search mode runs
 * the same cleanup. The handlers hold the WindowChrome as a bare pointer, so it must be alive
 * whenever they fire.
 */
#include "shell/runtime/window/find_bar.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "shell/runtime/texts.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/window_chrome.h"

namespace shell {

// GObject sets the slot to null when the widget is disposed of, so a null slot means a widget that
// is gone or was never made. The slot's own address is registered, so a FindState must not move
// while it holds widgets.
void FindState::hold(GtkWidget*& slot, GtkWidget* widget) {
  slot = widget;
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&slot));
}

// Slots already null are skipped. A widget that outlives the state must lose both the handlers
// carrying `owner` and the weak pointer, or GObject would later write null into freed memory.
FindState::~FindState() {
  for (GtkWidget** slot : {&bar, &entry, &previous, &next, &status}) {
    if (!*slot) continue;
    g_signal_handlers_disconnect_by_data(*slot, owner);
    g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot));
  }
}

namespace {

// Matches the engine counts and highlights at most; more gives no more help to the reader.
constexpr guint kMaxMatches = 1000;

WebKitFindController* finder(WindowChrome& chrome) {
  return webkit_web_view_get_find_controller(chrome.view.get());
}

// Starts a new search that ignores case and wraps; the answer comes to on_found or on_not_found.
// Empty text ends the current search instead, so that the old highlights and the "no matches"
// label go.
void search(WindowChrome& chrome, bool backwards = false) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(chrome.find.entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder(chrome));
    gtk_widget_hide(chrome.find.status);
    return;
  }
  guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  if (backwards) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
  webkit_find_controller_search(finder(chrome), text, options, kMaxMatches);
}

void close_bar(WindowChrome& chrome) {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(chrome.find.bar), FALSE);
}

void on_search_changed(GtkSearchEntry*, gpointer data) {
  search(*static_cast<WindowChrome*>(data));
}

void on_stop_search(GtkSearchEntry*, gpointer data) {
  close_bar(*static_cast<WindowChrome*>(data));
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
  // The default mask leaves out Caps Lock and Num Lock, so neither stops Enter from working. Enter
  // with Ctrl or Alt is left to other handlers.
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != 0 && mods != GDK_SHIFT_MASK) return FALSE;
  find_again(chrome, mods == GDK_SHIFT_MASK);
  return TRUE;
}

void on_found(WebKitFindController*, guint, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  chrome.find.step = FindState::Step::None;
  gtk_style_context_remove_class(gtk_widget_get_style_context(chrome.find.entry), "error");
  gtk_widget_hide(chrome.find.status);
}

// Next failing at the last match searches forwards again, Previous failing at the first searches
// backwards. The exchange clears the step, and Wrapping counts as neither of the two, so when the
// second search fails as well the error is shown instead of another round.
void on_not_found(WebKitFindController*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  const FindState::Step step = std::exchange(chrome.find.step, FindState::Step::None);
  if (step == FindState::Step::Next || step == FindState::Step::Previous) {
    // Past the last match (or before the first): round to the other end, once.
    chrome.find.step = FindState::Step::Wrapping;
    search(chrome, step == FindState::Step::Previous);
    return;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(chrome.find.entry), "error");
  gtk_widget_show(chrome.find.status);
}

// Closed by Escape, the bar's close button or Ctrl+F's toggle: the highlights go and the page
// has the keyboard again.
void on_search_mode(GObject* bar, GParamSpec*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  // The property also changes when the bar opens, and then there is nothing to clean up.
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) return;
  webkit_find_controller_search_finish(finder(chrome));
  gtk_widget_hide(chrome.find.status);
  gtk_widget_grab_focus(GTK_WIDGET(chrome.view.get()));
}

void on_previous(GtkButton*, gpointer data) { find_again(*static_cast<WindowChrome*>(data), true); }

void on_next(GtkButton*, gpointer data) { find_again(*static_cast<WindowChrome*>(data), false); }

GtkWidget* arrow(WindowChrome& chrome, const char* icon, UiText tip, GCallback clicked) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, ui_text(tip, chrome.language).c_str());
  g_signal_connect(button, "clicked", clicked, &chrome);
  return button;
}

// Builds the bar above the window's view, hidden. Made on the first Ctrl+F or Ctrl+G, not with
// the window: its entry and icons take about 1.7 MiB of the UI process, which a user who never
// searches does not pay.
void build_find_bar(WindowChrome& chrome) {
  GtkWidget* bar = gtk_search_bar_new();
  gtk_widget_set_name(bar, "shell-find-bar");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry),
                                 ui_text(UiText::FindInPage, chrome.language).c_str());
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 30);
  GtkWidget* status = gtk_label_new(ui_text(UiText::NoMatches, chrome.language).c_str());
  GtkWidget* previous =
      arrow(chrome, "go-up-symbolic", UiText::PreviousMatch, G_CALLBACK(on_previous));
  GtkWidget* next = arrow(chrome, "go-down-symbolic", UiText::NextMatch, G_CALLBACK(on_next));
  gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), status, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_ENTRY(entry));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
  gtk_widget_show_all(bar);
  // Hidden only after show_all, which would show it with the rest; no_show_all then keeps a later
  // show_all of the window from bringing it up before a search has failed.
  gtk_widget_hide(status);
  gtk_widget_set_no_show_all(status, TRUE);
  set_direction(bar, right_to_left(chrome.language) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  // Packed from the end after the view: directly above it (the search bar is its own revealer,
  // taking no room while closed).
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(chrome.view.get()));
  gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), bar, -1);
  // Must be the same pointer that the signals below pass as data, since the destructor finds the
  // handlers to disconnect by it.
  chrome.find.owner = &chrome;
  chrome.find.hold(chrome.find.bar, bar);
  chrome.find.hold(chrome.find.entry, entry);
  chrome.find.hold(chrome.find.previous, previous);
  chrome.find.hold(chrome.find.next, next);
  chrome.find.hold(chrome.find.status, status);

  g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), &chrome);
  g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop_search), &chrome);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), &chrome);
  g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), &chrome);
  WebKitFindController* controller = finder(chrome);
  g_signal_connect(controller, "found-text", G_CALLBACK(on_found), &chrome);
  g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(on_not_found), &chrome);
}

}  // namespace

void open_find_bar(WindowChrome& chrome) {
  if (!chrome.find.bar) build_find_bar(chrome);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(chrome.find.bar), TRUE);
  gtk_widget_grab_focus(chrome.find.entry);
  gtk_editable_select_region(GTK_EDITABLE(chrome.find.entry), 0, -1);
  search(chrome);  // the text still in the bar, highlighted again
}

void find_again(WindowChrome& chrome, bool backwards) {
  // With the bar closed, the call only opens it, which searches the old text anew, and takes no
  // step.
  if (!chrome.find.bar || !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(chrome.find.bar))) {
    open_find_bar(chrome);
    return;
  }
  const char* text = gtk_entry_get_text(GTK_ENTRY(chrome.find.entry));
  if (!text || !*text) return;
  // The controller keeps the text of the last search; a changed text is searched anew first.
  const char* searched = webkit_find_controller_get_search_text(finder(chrome));
  // GtkSearchEntry reports typing after a short delay, so Enter can come before the new text was
  // searched. That search then replaces the step, and runs forwards even if `backwards` was asked
  // for.
  if (g_strcmp0(searched, text) != 0) {
    search(chrome);
    return;
  }
  // Set before the call, since on_not_found needs it to tell a failed step from a failed search.
  chrome.find.step = backwards ? FindState::Step::Previous : FindState::Step::Next;
  if (backwards)
    webkit_find_controller_search_previous(finder(chrome));
  else
    webkit_find_controller_search_next(finder(chrome));
}

}  // namespace shell
