#pragma once
// Closing a window as its close button does: through the page's beforeunload, and, while
// downloads are under way, only after the user has said yes to cancelling them.

#include <gtk/gtk.h>

namespace shell {

struct WindowChrome;

// The question asked before downloads are cancelled, and the user's yes to it.
struct CloseState {
  CloseState() = default;
  ~CloseState();
  CloseState(const CloseState&) = delete;
  CloseState& operator=(const CloseState&) = delete;

  GtkWidget* question = nullptr;  // weak
  bool downloads_confirmed = false;
  bool window_going = false;  // the window is going: a web process ended now is not replaced
};

// Closing as the window's close button does: through the page's beforeunload.
void request_close(WindowChrome& chrome);

// Answers the page's beforeunload with the runtime's question, whose default is Stay on Page.
void watch_beforeunload(WindowChrome& chrome);

}  // namespace shell
