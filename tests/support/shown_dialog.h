#pragma once
// The question a window of the test process shows now (a visible GtkMessageDialog: closing
// during a download, leaving a page), for the end-to-end tests that answer it.

#include <gtk/gtk.h>

namespace fomel::testing {

// The visible message dialog, or null.
inline GtkWidget* shown_message_dialog() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  g_list_free(windows);
  return found;
}

}  // namespace fomel::testing
