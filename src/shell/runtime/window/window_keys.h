#pragma once
// The window's keys and mouse buttons: zoom in, out and back (Ctrl with plus, minus, 0, or the
// wheel), reload (F5, Ctrl+R; with Shift past the cache), print (Ctrl+P), find (Ctrl+F, Ctrl+G,
// Ctrl+Shift+G), close (Ctrl+W, Ctrl+Q), back and forward (Alt+Left/Right, the browser keys,
// mouse buttons 8 and 9).

namespace shell {

struct WindowChrome;

// The zoom level one step in `direction` (+1 in, -1 out, 0 back to 1) from `current`; the steps
// end at 30 % and 300 %.
double zoom_step(double current, int direction);

// Connects the window's keys and buttons; called by attach_window_chrome.
void watch_keys(WindowChrome& chrome);

}  // namespace shell
