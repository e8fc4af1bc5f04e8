/*
 * Folds the tasks' shares into one averaged bar and decides when it is worth sending. Setting or
 * ending a task changes only the task map; the bar is worked out and compared with the last one
 * told in step(), so the caller has to run that after each change and again at the wake time it
 * returns.
 */
#include "shell/runtime/launcher/progress_board.h"

#include <algorithm>
#include <cmath>

namespace shell::launcher {
namespace {

// A change of less than a thousandth of the bar is less than a pixel on any dock: not worth a
// redraw.
constexpr double kVisibleStep = 0.001;

bool worth_telling(const std::optional<Bar>& told, const Bar& wanted) {
  // Before anything has been told, a hidden bar is no news.
  if (!told) return wanted.visible;
  if (told->visible != wanted.visible) return true;
  return wanted.visible && std::fabs(told->progress - wanted.progress) >= kVisibleStep;
}

}  // namespace

void ProgressBoard::set(std::string_view task, double fraction, Clock::time_point now) {
  fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  auto it = tasks_.find(task);
  if (it == tasks_.end()) {
    tasks_.emplace(std::string(task), Task{fraction, now});
  } else if (it->second.fraction != fraction) {
    it->second = Task{fraction, now};
  }
}

void ProgressBoard::end(std::string_view task) {
  if (auto it = tasks_.find(task); it != tasks_.end()) tasks_.erase(it);
}

Bar ProgressBoard::wanted() const {
  if (tasks_.empty()) return {};
  double sum = 0.0;
  for (const auto& [name, task] : tasks_) sum += task.fraction;
  return {true, sum / static_cast<double>(tasks_.size())};
}

ProgressBoard::Step ProgressBoard::step(Clock::time_point now) {
  std::erase_if(tasks_,
                [&](const auto& entry) { return now - entry.second.moved >= stall_after_; });
  Step step;
  const Bar bar = wanted();
  if (worth_telling(told_, bar)) {
    if (!told_ || now - told_at_ >= min_interval_) {
      step.tell = bar;
      told_ = bar;
      told_at_ = now;
    } else {
      // told_ stays as it was, so the later step compares afresh and sends the newest bar: told at
      // 0 ms with a 250 ms interval, a change at 100 ms wakes at 250 ms.
      step.wake = told_at_ + min_interval_;
    }
  }
  for (const auto& [name, task] : tasks_) {
    const Clock::time_point stalls = task.moved + stall_after_;
    // The earliest wake wins, since the caller keeps only one.
    if (!step.wake || stalls < *step.wake) step.wake = stalls;
  }
  return step;
}

std::optional<Bar> ProgressBoard::finish() {
  tasks_.clear();
  if (!told_ || !told_->visible) return std::nullopt;
  told_ = Bar{};
  return told_;
}

}  // namespace shell::launcher
