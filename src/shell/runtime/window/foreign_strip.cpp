#include "shell/runtime/window/foreign_strip.h"

#include <gtk/gtk.h>

#include "shell/runtime/texts.h"
#include "shell/runtime/window/navigation.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/window_chrome.h"
#include "shell/url/url.h"

namespace shell {

std::string foreign_place(std::string_view uri) {
  auto parsed = url::parse(uri);
  if (!parsed) return "?";
  if (parsed->host && !parsed->host->empty()) return *parsed->host;
  if (parsed->scheme == "about") return parsed->href();
  return parsed->scheme + ":";
}

std::optional<int> steps_back_to_own_page(const std::vector<std::string>& back,
                                          const std::function<bool(std::string_view)>& own) {
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (own(back[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

namespace {

// Entries looked at behind the foreign page: enough for any walk away from the service's pages,
// bounded all the same.
constexpr int kBackEntriesLooked = 100;

constexpr const char* kStripCss =
    "#shell-foreign-strip { background-color: #fdf0d5; color: #3d2a00; padding: 4px 10px;"
    " border-bottom: 1px solid #e5a50a; }"
    "#shell-foreign-strip label { color: #3d2a00; }";

void go_back_to_own_page(GtkButton*, gpointer data) {
  auto owner = static_cast<std::weak_ptr<WindowChrome>*>(data)->lock();
  if (!owner) return;
  WindowChrome& chrome = *owner;
  WebKitWebView* view = chrome.view.get();
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  std::vector<std::string> back;
  for (int n = 1; n <= kBackEntriesLooked; ++n) {
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, -n);
    if (!item) break;
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    back.emplace_back(uri ? uri : "");
  }
  const auto steps = steps_back_to_own_page(
      back, [&](std::string_view uri) { return window_owns_document(chrome, uri); });
  if (steps) {
    webkit_web_view_go_to_back_forward_list_item(
        view, webkit_back_forward_list_get_nth_item(list, -*steps));
  } else {
    // Nothing of the window's own behind: its start page, as a new entry.
    webkit_web_view_load_uri(view, chrome.start_address.c_str());
  }
}

void update_strip(WindowChrome& chrome) {
  const char* uri = webkit_web_view_get_uri(chrome.view.get());
  if (!uri || window_owns_document(chrome, uri)) {
    gtk_widget_hide(chrome.strip.bar);
    return;
  }
  // The host in a left-to-right isolate, so that a Persian sentence around it cannot reorder it.
  const std::string text =
      ui_text(UiText::ForeignPage, chrome.language) + " \u2066" + foreign_place(uri) + "\u2069";
  gtk_label_set_text(GTK_LABEL(chrome.strip.label), text.c_str());
  gtk_widget_show(chrome.strip.bar);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Judged when a document commits: before that the old document is still on screen.
  if (event == WEBKIT_LOAD_COMMITTED) update_strip(*static_cast<WindowChrome*>(data));
}

}  // namespace

void watch_foreign_pages(WindowChrome& chrome) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(strip, "shell-foreign-strip");
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kStripCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(strip), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic", GTK_ICON_SIZE_BUTTON);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  GtkWidget* back =
      gtk_button_new_with_label(ui_text(UiText::BackToService, chrome.language).c_str());
  // The button may outlive the chrome by a moment while the window goes.
  g_signal_connect_data(
      back, "clicked", G_CALLBACK(go_back_to_own_page),
      new std::weak_ptr<WindowChrome>(chrome.weak_from_this()),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<WindowChrome>*>(p); },
      GConnectFlags(0));
  gtk_box_pack_start(GTK_BOX(strip), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(strip), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(strip), back, FALSE, FALSE, 0);
  gtk_widget_show_all(strip);
  gtk_widget_hide(strip);
  gtk_widget_set_no_show_all(strip, TRUE);  // the window's show_all leaves it as it is
  set_direction(strip, right_to_left(chrome.language) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  // Packed from the end after the view: directly above it, below the menu bar and the notices.
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(chrome.view.get()));
  gtk_box_pack_end(GTK_BOX(box), strip, FALSE, FALSE, 0);
  chrome.strip.bar = strip;
  chrome.strip.label = label;
  g_signal_connect(chrome.view.get(), "load-changed", G_CALLBACK(on_load_changed), &chrome);
}

}  // namespace shell
