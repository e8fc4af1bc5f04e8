#pragma once
// Find in the page (Ctrl+F), as Epiphany, Yelp and Devhelp have it: a search bar above the page
// over the engine's find controller, searching as the user types, Enter for the next match,
// Shift+Enter (and the arrows beside the entry) for the one before, Ctrl+G and Ctrl+Shift+G the
// same from anywhere in the window, Escape to close it and give the page its keyboard back.

#include <gtk/gtk.h>

namespace shell {

struct WindowChrome;

// The window's find bar, made when it is first asked for: its widgets, which belong to the window's
// box and may go before the chrome does (held weakly); the handlers of the chrome (`owner`) leave
// them with it.
struct FindState {
  FindState() = default;
  ~FindState();
  FindState(const FindState&) = delete;
  FindState& operator=(const FindState&) = delete;
  // Takes `widget` into `slot`, weakly.
  void hold(GtkWidget*& slot, GtkWidget* widget);

  void* owner = nullptr;
  GtkWidget* bar = nullptr;       // the GtkSearchBar
  GtkWidget* entry = nullptr;     // its GtkSearchEntry
  GtkWidget* previous = nullptr;  // the arrows beside it
  GtkWidget* next = nullptr;
  GtkWidget* status = nullptr;  // "No matches", when there are none
  // The step asked for by Enter, Shift+Enter or Ctrl+G, until the engine answers it: at the last
  // match WebKitGTK 2.50's next and previous fail in spite of WRAP_AROUND, so the bar goes round
  // itself with a new search from the other end.
  enum class Step { None, Next, Previous, Wrapping } step = Step::None;
};

// Ctrl+F: shows the bar with the entry focused and its text selected; the first one makes it.
void open_find_bar(WindowChrome& chrome);
// Ctrl+G (`backwards` with Shift): the next or the previous match of the text in the bar.
void find_again(WindowChrome& chrome, bool backwards);

}  // namespace shell
