#pragma once
// The strip over a page that is not the window's own: whenever the top document is one the access
// policy does not admit for the window (a script jump, a redirect, a link the page opened in
// place), the window names that document's host and offers the way back to its own pages, as a
// browser's installed web app shows the address of a page outside its scope. A look-alike page
// inside the trusted window is then never without a sign. It goes as soon as the window's own page
// is back.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct WindowChrome;

// The strip of a window: its widgets, which belong to the window's box.
struct ForeignStripState {
  GtkWidget* bar = nullptr;
  GtkWidget* label = nullptr;
};

// What the strip names for a foreign document at `uri`: the host in its ASCII form (a look-alike
// in another script shows as the xn-- name it is), "about:blank" for an empty document, the
// scheme alone ("data:") for an address without a host, whose text could spell anything.
std::string foreign_place(std::string_view uri);

// How many steps back the nearest entry of the window's own lies: `back` lists the back entries'
// addresses, nearest first. None when no entry behind is the window's own.
std::optional<int> steps_back_to_own_page(const std::vector<std::string>& back,
                                          const std::function<bool(std::string_view)>& own);

// Builds the strip above the window's view, hidden, and shows or hides it with each document.
void watch_foreign_pages(WindowChrome& chrome);

}  // namespace shell
