#pragma once
// The runtime's small in-window notice: a GTK bar floating over the bottom edge of the web view
// (the window's overlay), so that the page never moves under the pointer when one appears, with a
// line of text or rows of the caller's own, buttons and a close button, in the direction of the
// runtime's language. A window shows one notice at a time; a new one takes the place of the last.
// F6 takes the keyboard into the notice and back to the page, as in GNOME's applications; Tab
// moves among its buttons and Escape closes it, the focus going back to the page.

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

// Shows the notice over `view`, which must lie in a window's overlay. Returns the notice, or null
// when the view is in none.
GtkWidget* show_notice(GtkWidget* view, const std::string& text, NoticeKind kind,
                       std::vector<NoticeButton> buttons = {});

// The same with `content` (a widget the notice takes) in place of the line of text.
GtkWidget* show_notice_content(GtkWidget* view, GtkWidget* content, NoticeKind kind);

// The notice shown over `view` now, or null.
GtkWidget* shown_notice(GtkWidget* view);

void set_notice_kind(GtkWidget* notice, NoticeKind kind);

// Whether the notice asks the user something: it has buttons of its own (a question, a page that
// stopped answering). Download rows wait for such a notice to go rather than take its place.
bool notice_asks(GtkWidget* notice);

// GTK 3 widgets take the default direction, not their parent's: sets it on `widget` and all that
// it holds, for the runtime's own widgets in the runtime's language.
void set_direction(GtkWidget* widget, GtkTextDirection direction);

// Replaces the notice's text (for example with why a button's action failed).
void set_notice_text(GtkWidget* notice, const std::string& text);

// Closes the notice; the keyboard, if it was in the notice, goes back to the page.
void close_notice(GtkWidget* notice);

// F6 (`backwards` for Shift+F6): from the page into the notice's first control (its last,
// backwards), from the notice back to the page. False when there is no notice to go to.
bool cycle_notice_focus(GtkWidget* view, bool backwards);

}  // namespace shell
