// The notice bar of a window (notice.h): placed in the window's overlay along the bottom of the
// view, one a window, its buttons answered without letting an exception into GTK, the focus given
// back to the page when a notice that held it goes.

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
  // The close button, and Escape (GtkInfoBar's own key, which answers "cancel").
  if (response == GTK_RESPONSE_CLOSE || response == GTK_RESPONSE_CANCEL) {
    close_notice(notice);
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

// Whether the keyboard focus of the notice's window lies inside the notice.
bool holds_focus(GtkWidget* notice) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(notice);
  GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  return focus && (focus == notice || gtk_widget_is_ancestor(focus, notice));
}

constexpr const char* kViewKey = "shell-notice-view";

void on_destroy(GtkWidget* notice, gpointer overlay) {
  if (g_object_get_data(G_OBJECT(overlay), kNoticeKey) == notice)
    g_object_set_data(G_OBJECT(overlay), kNoticeKey, nullptr);
}

GtkMessageType message_type(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Info:
      return GTK_MESSAGE_INFO;
    case NoticeKind::Warning:
      return GTK_MESSAGE_WARNING;
    case NoticeKind::Error:
      return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

GtkWidget* overlay_of(GtkWidget* view) {
  return view ? gtk_widget_get_ancestor(view, GTK_TYPE_OVERLAY) : nullptr;
}

GtkWidget* place_notice(GtkWidget* view, GtkWidget* content, NoticeKind kind,
                        std::vector<NoticeButton> buttons) {
  GtkWidget* overlay = overlay_of(view);
  if (!overlay) {
    g_object_ref_sink(content);
    g_object_unref(content);
    return nullptr;
  }
  const bool had_focus = shown_notice(view) && holds_focus(shown_notice(view));
  // The old one goes as it is: the keyboard, if it was there, comes to the new one below.
  if (GtkWidget* old = shown_notice(view)) gtk_widget_destroy(old);
  GtkWidget* bar = gtk_info_bar_new();
  gtk_widget_set_name(bar, "shell-notice");
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), message_type(kind));
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), content);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), buttons[i].label.c_str(), static_cast<int>(i));
  }
  g_object_set_data_full(
      G_OBJECT(bar), kButtonsKey, new std::vector<NoticeButton>(std::move(buttons)),
      [](gpointer data) { delete static_cast<std::vector<NoticeButton>*>(data); });
  g_signal_connect(bar, "response", G_CALLBACK(on_response), nullptr);
  g_object_set_data(G_OBJECT(overlay), kNoticeKey, bar);
  g_object_set_data(G_OBJECT(bar), kViewKey, view);
  g_signal_connect(bar, "destroy", G_CALLBACK(on_destroy), overlay);

  // Over the bottom edge of the page, the whole width: the page keeps its place, and the bar is
  // far from the page's own header and the load progress along the top.
  gtk_widget_set_valign(bar, GTK_ALIGN_END);
  gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
  gtk_widget_show_all(bar);
  set_direction(bar, right_to_left(ui_language()) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  // A notice that takes the place of one the user was in keeps the keyboard in the notice.
  if (had_focus) gtk_widget_child_focus(bar, GTK_DIR_TAB_FORWARD);
  return bar;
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
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* bar = place_notice(view, label, kind, std::move(buttons));
  if (bar) g_object_set_data(G_OBJECT(bar), kLabelKey, label);
  return bar;
}

GtkWidget* show_notice_content(GtkWidget* view, GtkWidget* content, NoticeKind kind) {
  return place_notice(view, content, kind, {});
}

GtkWidget* shown_notice(GtkWidget* view) {
  GtkWidget* overlay = overlay_of(view);
  return overlay ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kNoticeKey))
                 : nullptr;
}

void set_notice_kind(GtkWidget* notice, NoticeKind kind) {
  if (gtk_info_bar_get_message_type(GTK_INFO_BAR(notice)) != message_type(kind))
    gtk_info_bar_set_message_type(GTK_INFO_BAR(notice), message_type(kind));
}

bool notice_asks(GtkWidget* notice) {
  const auto* buttons =
      static_cast<std::vector<NoticeButton>*>(g_object_get_data(G_OBJECT(notice), kButtonsKey));
  return buttons && !buttons->empty();
}

void set_notice_text(GtkWidget* notice, const std::string& text) {
  if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(notice), kLabelKey))) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  }
}

void close_notice(GtkWidget* notice) {
  auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(notice), kViewKey));
  // Asked before it goes: GTK forgets the focus as it takes the notice out of the window.
  const bool had_focus = holds_focus(notice);
  gtk_widget_destroy(notice);
  if (had_focus && view) gtk_widget_grab_focus(view);
}

bool cycle_notice_focus(GtkWidget* view, bool backwards) {
  GtkWidget* notice = shown_notice(view);
  if (!notice || !gtk_widget_get_mapped(notice)) return false;
  if (holds_focus(notice)) {
    gtk_widget_grab_focus(view);
    return true;
  }
  return gtk_widget_child_focus(notice, backwards ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
}

}  // namespace shell
