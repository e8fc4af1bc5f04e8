#pragma once
// The application's entry on the desktop's dock: a progress bar beside its launcher while work is
// under way. Told through the signal Update of com.canonical.Unity.LauncherEntry on the session
// bus, which Ubuntu's dock, Dash to Dock, Plasma's task manager and Plank draw: the body names the
// application by its desktop entry ("application://<identifier>.desktop") and carries `progress`
// (0 to 1) and `progress-visible`. Nothing is sent without a session bus; the runtime's connection
// (session_bus.h, which a lost bus does not end the process through) is asked for only when the
// first task reports, without waiting, and a signal is queued, never waited for, so no command
// that reports progress is held up. A bus that has gone is asked for again at the next report,
// one that was missing when a task starts. At most
// one signal every kMinInterval; a task that has not moved for kStallAfter is taken off; the bar
// still showing when the application ends is hidden then. Main thread only.

#include <chrono>
#include <memory>
#include <string_view>

namespace shell {

class LauncherEntry {
 public:
  // Docks redraw on every signal: four a second follow a stream closely enough.
  static constexpr std::chrono::milliseconds kMinInterval{250};
  // Longer than a piece of a few megabytes takes on a slow line, so that only a stream whose
  // sender has stopped loses its bar; a later report shows it again.
  static constexpr std::chrono::seconds kStallAfter{30};
  // How long the application's end waits for the bus to take the last signal.
  static constexpr std::chrono::milliseconds kFinalFlush{500};

  // `identifier`: the application's, which names its desktop entry `<identifier>.desktop`.
  explicit LauncherEntry(std::string_view identifier);
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // `task` (any name the caller keeps apart from its others) is `fraction` done; the bar shows
  // the mean of the tasks under way.
  void set(std::string_view task, double fraction);
  // `task` is over, done or failed; the bar goes when no task is left.
  void end(std::string_view task);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace shell
