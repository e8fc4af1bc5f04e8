#pragma once
// The runtime's small in-window notice: a GTK bar between the menu bar and the web view with a
// line of text, buttons and a close button, in the direction of the runtime's language. A window
// shows one notice at a time; a new one takes the place of the last.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace shell {

struct NoticeButton {
  std::string label;
  std::function<void(GtkWidget* notice)> action;
};

enum class NoticeKind { Info, Warning, Error };

// Shows the notice above `view`, which must sit in a window's box. Returns the notice, or null
// when the view is in no box.
GtkWidget* show_notice(GtkWidget* view, const std::string& text, NoticeKind kind,
                       std::vector<NoticeButton> buttons = {});

// GTK 3 widgets take the default direction, not their parent's: sets it on `widget` and all that
// it holds, for the runtime's own widgets in the runtime's language.
void set_direction(GtkWidget* widget, GtkTextDirection direction);

// Replaces the notice's text (for example with why a button's action failed).
void set_notice_text(GtkWidget* notice, const std::string& text);

}  // namespace shell
