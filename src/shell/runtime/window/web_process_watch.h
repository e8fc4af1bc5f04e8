#pragma once
// The window's web process: when it dies the runtime shows its own page and reloads once by
// itself, unless it died again within a minute; when it stops answering, the notice bar offers to
// reload.

#include <glib.h>

namespace shell {

struct WindowChrome;

struct ProcessState {
  ProcessState() = default;
  ~ProcessState();
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  gint64 last_crash_us = 0;  // monotonic time of the last crash, 0 before the first
  guint crash_reload_timer = 0;
};

// Whether the view's web process answers input (WebKit judges it by input left unanswered).
bool web_process_answers(const WindowChrome& chrome);

// Ends the view's web process that does not answer; its end loads the page again in a new one,
// unless the window is going. The notice's Reload, F5 and Ctrl+R.
void end_stuck_web_process(WindowChrome& chrome);

// Connects the handlers of the window's web process; called by attach_window_chrome.
void watch_web_process(WindowChrome& chrome);

}  // namespace shell
