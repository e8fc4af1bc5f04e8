#pragma once
// The window's own notices (notice.h): a page that stopped answering, an address no desktop
// application opens, an address too long to hand over. One at a time, and a download's notice takes the place of either.

#include <gtk/gtk.h>

#include <string>

namespace shell {

struct WindowChrome;

enum class Notice { None, NotResponding, NoHandler, AddressTooLong };

// The window's notice while it shows one of the chrome's own.
struct NoticeState {
  GtkWidget* bar = nullptr;
  Notice shown = Notice::None;
};

// The window's notice: `kind` with its text (and `detail` after it), or none for Notice::None.
void show_window_notice(WindowChrome& chrome, Notice kind, const std::string& detail = {});
// Removes the notice's handler before the chrome goes.
void forget_window_notice(WindowChrome& chrome);

}  // namespace shell
