#pragma once
// The zoom a window's user chose, remembered across restarts as GNOME's applications remember
// it: one level a window, kept in a small key file in the application's data folder (where the
// engine keeps the website data), written whole and atomically on each change. A damaged or
// foreign file is ignored and the page opens at 100 %.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct WindowChrome;

// The file's name in the data folder.
inline constexpr const char* kZoomFileName = "zoom.ini";

// The level remembered for the window `label` in the key file `text`; none when the file is
// damaged, has no level for the window, or holds one outside the zoom steps' 30 %–300 %.
std::optional<double> remembered_zoom(std::string_view text, std::string_view label);

// `text` (possibly empty or damaged, which is then replaced) with the level of `label` set to
// `level`; the levels of other windows are kept.
std::string with_zoom(std::string_view text, std::string_view label, double level);

// Sets the window's view to its remembered level; called once, before the first load.
void restore_zoom(WindowChrome& chrome);
// Remembers the view's current level for the window.
void remember_zoom(WindowChrome& chrome);

}  // namespace shell
