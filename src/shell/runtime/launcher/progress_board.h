#pragma once
// What the desktop's dock shows beside the application's launcher while work is under way: the
// tasks that report progress (an update stream, a download) as one bar, their mean, and when to
// tell the dock. Docks redraw on every message, so the board tells at most one every
// `min_interval`, always the newest bar; and a task that has not moved for `stall_after` is taken
// off, so that no bar outlives work whose owner went quiet (a page that stops sending pieces).
// Pure: the caller brings the clock and does the telling.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell::launcher {

using Clock = std::chrono::steady_clock;

struct Bar {
  bool visible = false;
  double progress = 0.0;  // 0 to 1
  bool operator==(const Bar&) const = default;
};

class ProgressBoard {
 public:
  ProgressBoard(Clock::duration min_interval, Clock::duration stall_after)
      : min_interval_(min_interval), stall_after_(stall_after) {}

  // The task's share done, clamped to 0..1 (not a number counts as 0). The task has moved when
  // the share changed: the same share again keeps its stall clock running.
  void set(std::string_view task, double fraction, Clock::time_point now);
  // The task is over, done or failed.
  void end(std::string_view task);
  // Whether the task is under way.
  bool has(std::string_view task) const { return tasks_.find(task) != tasks_.end(); }

  struct Step {
    std::optional<Bar> tell;                // tell the dock this now
    std::optional<Clock::time_point> wake;  // call step() again at this time
  };
  // Takes stalled tasks off and says what the dock should be told now, if anything.
  Step step(Clock::time_point now);

  // The application ends: every task goes. The bar to tell the dock at once, when it shows one.
  std::optional<Bar> finish();

 private:
  struct Task {
    double fraction = 0.0;
    Clock::time_point moved;
  };
  Bar wanted() const;

  Clock::duration min_interval_;
  Clock::duration stall_after_;
  std::map<std::string, Task, std::less<>> tasks_;
  std::optional<Bar> told_;  // what the dock was told last
  Clock::time_point told_at_{};
};

}  // namespace shell::launcher
