#include "shell/runtime/window/notice.h"

#include <gtk/gtk.h>

#include "shell/runtime/ui_language.h"

namespace shell {
namespace {

constexpr const char* kNoticeKey = "shell-notice";
constexpr const char* kLabelKey = "shell-notice-label";
constexpr const char* kButtonsKey = "shell-notice-buttons";

void on_response(GtkInfoBar* bar, int response, gpointer) {
  GtkWidget* notice = GTK_WIDGET(bar);
  if (response == GTK_RESPONSE_CLOSE) {
    gtk_widget_destroy(notice);
    return;
  }
  auto* buttons =
      static_cast<std::vector<NoticeButton>*>(g_object_get_data(G_OBJECT(bar), kButtonsKey));
  if (!buttons || response < 0 || static_cast<std::size_t>(response) >= buttons->size()) return;
  // No exception may cross into GLib.
  try {
    // A copy: the action may destroy the notice, and its buttons with it.
    const auto action = (*buttons)[static_cast<std::size_t>(response)].action;
    if (action) action(notice);
  } catch (...) {
  }
}

void on_destroy(GtkWidget* notice, gpointer box) {
  if (g_object_get_data(G_OBJECT(box), kNoticeKey) == notice) {
    g_object_set_data(G_OBJECT(box), kNoticeKey, nullptr);
  }
}

}  // namespace

void set_direction(GtkWidget* widget, GtkTextDirection direction) {
  gtk_widget_set_direction(widget, direction);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          set_direction(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
        },
        GINT_TO_POINTER(direction));
  }
}

GtkWidget* show_notice(GtkWidget* view, const std::string& text, NoticeKind kind,
                       std::vector<NoticeButton> buttons) {
  GtkWidget* box = view ? gtk_widget_get_parent(view) : nullptr;
  if (!box || !GTK_IS_BOX(box)) return nullptr;
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kNoticeKey))) {
    gtk_widget_destroy(old);
  }
  GtkWidget* bar = gtk_info_bar_new();
  gtk_widget_set_name(bar, "shell-notice");
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), kind == NoticeKind::Info ? GTK_MESSAGE_INFO
                                                   : kind == NoticeKind::Warning
                                                       ? GTK_MESSAGE_WARNING
                                                       : GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_object_set_data(G_OBJECT(bar), kLabelKey, label);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), buttons[i].label.c_str(), static_cast<int>(i));
  }
  g_object_set_data_full(
      G_OBJECT(bar), kButtonsKey, new std::vector<NoticeButton>(std::move(buttons)),
      [](gpointer data) { delete static_cast<std::vector<NoticeButton>*>(data); });
  g_signal_connect(bar, "response", G_CALLBACK(on_response), nullptr);
  g_object_set_data(G_OBJECT(box), kNoticeKey, bar);
  g_signal_connect(bar, "destroy", G_CALLBACK(on_destroy), box);

  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  // Below the menu bar when there is one, above the web view.
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  int position = 0;
  for (GList* c = children; c; c = c->next) {
    if (GTK_IS_MENU_BAR(c->data)) position = 1;
  }
  g_list_free(children);
  gtk_box_reorder_child(GTK_BOX(box), bar, position);
  gtk_widget_show_all(bar);
  set_direction(bar, right_to_left(ui_language()) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  return bar;
}

void set_notice_text(GtkWidget* notice, const std::string& text) {
  if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(notice), kLabelKey))) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  }
}

}  // namespace shell
