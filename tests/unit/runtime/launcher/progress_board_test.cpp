// The dock's progress bar as the board decides it: told at once the first time, then at most once
// per interval with the newest bar; the mean of the tasks; hidden when the last task ends, when a
// task stalls and when the application ends; no redraw for what a dock cannot show. Each case is a
// script of reports and steps on a clock of its own.

#include "shell/runtime/launcher/progress_board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace shell::launcher {
namespace {

using std::chrono::milliseconds;

// The least time between two bars told to the dock: after one at 0, a change at 100 waits until
// 250.
constexpr milliseconds kInterval{250};
// How long a task may go without its share changing before it is taken off. A change at 29000
// moves that moment to 59000.
constexpr milliseconds kStall{30000};

// One line of a script. Set and End only feed the board; Step and Finish also carry what it must
// answer.
struct Op {
  enum Kind { Set, End, Step, Finish } kind;
  // Milliseconds from the start of the case. The board takes no time for End and Finish, so there
  // it has no effect.
  int at_ms = 0;
  std::string task;
  double fraction = 0.0;
  // Step and Finish: what the dock is told (nullopt: nothing), and for Step when to step again.
  std::optional<Bar> tell;
  // Counted from the start of the case, not from the step. Empty means that the board must ask for
  // no further step.
  std::optional<int> wake_ms;
};

Op set(int at, std::string task, double fraction) {
  return {Op::Set, at, std::move(task), fraction, std::nullopt, std::nullopt};
}
Op end(int at, std::string task) {
  return {Op::End, at, std::move(task), 0.0, std::nullopt, std::nullopt};
}
// Leaving out `wake` is a claim, not a gap: the test then fails if the board asks to be woken.
Op step(int at, std::optional<Bar> tell, std::optional<int> wake = std::nullopt) {
  return {Op::Step, at, {}, 0.0, tell, wake};
}
Op finish(std::optional<Bar> tell) { return {Op::Finish, 0, {}, 0.0, tell, std::nullopt}; }
Bar shown(double progress) { return {true, progress}; }
// A bar that is told to disappear, which differs from `nullopt`, where the dock is told nothing
// and keeps what it shows.
const Bar kHidden{};

struct Case {
  const char* name;
  std::vector<Op> ops;
};

TEST(ProgressBoard, TellsTheDockWhatItCanShowAndNoMoreOftenThanItsInterval) {
  const Case cases[] = {
      {"the first report is told at once; the next within the interval waits for its end",
       {set(0, "update", 0.1), step(0, shown(0.1), 30000), set(100, "update", 0.2),
        step(100, std::nullopt, 250), set(200, "update", 0.3), step(250, shown(0.3), 30200)}},
      {"after the interval a report is told at once",
       {set(0, "update", 0.1), step(0, shown(0.1), 30000), set(400, "update", 0.5),
        step(400, shown(0.5), 30400)}},
      {"the same share, or one less than a thousandth away, is not told again",
       {set(0, "update", 0.5), step(0, shown(0.5), 30000), set(300, "update", 0.5),
        step(300, std::nullopt, 30000), set(600, "update", 0.5004), step(600, std::nullopt, 30600),
        set(900, "update", 0.501), step(900, shown(0.501), 30900)}},
      {"shares are clamped to the bar, and what is no number counts as none",
       {set(0, "update", 1.5), step(0, shown(1.0), 30000), set(300, "update", -2),
        step(300, shown(0.0), 30300), set(600, "update", 0.5), step(600, shown(0.5), 30600),
        set(900, "update", std::nan("")), step(900, shown(0.0), 30900)}},
      {"two tasks show their mean; the bar stays while one is left",
       {set(0, "update", 0.2), set(0, "download", 0.6), step(0, shown(0.4), 30000),
        end(300, "update"), step(300, shown(0.6), 30000), end(600, "download"),
        step(600, kHidden)}},
      {"the last task's end hides the bar, after the interval when one was just told",
       {set(0, "update", 0.9), step(0, shown(0.9), 30000), end(100, "update"),
        step(100, std::nullopt, 250), step(250, kHidden)}},
      {"an end and a new report within the interval tell only the new share",
       {set(0, "update", 0.9), step(0, shown(0.9), 30000), end(100, "update"),
        set(150, "update", 0.05), step(250, shown(0.05), 30150)}},
      {"a task that does not move for the stall time is taken off; a report brings it back",
       {set(0, "update", 0.3), step(0, shown(0.3), 30000), set(20000, "update", 0.3),
        step(20000, std::nullopt, 30000), step(30000, kHidden), set(40000, "update", 0.4),
        step(40000, shown(0.4), 70000)}},
      {"a task that moves keeps its bar past the stall time",
       {set(0, "update", 0.1), step(0, shown(0.1), 30000), set(29000, "update", 0.2),
        step(29000, shown(0.2), 59000), step(30000, std::nullopt, 59000)}},
      {"nothing is told when nothing was shown",
       {end(0, "update"), step(0, std::nullopt), finish(std::nullopt)}},
      {"the application's end hides a bar at once, inside the interval too",
       {set(0, "update", 0.5), step(0, shown(0.5), 30000), set(100, "update", 0.6),
        finish(kHidden)}},
      {"the application's end tells nothing once the bar is hidden",
       {set(0, "update", 0.5), step(0, shown(0.5), 30000), end(300, "update"), step(300, kHidden),
        finish(std::nullopt)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressBoard board(kInterval, kStall);
    // An invented clock: time moves only through the script, so nothing sleeps and a stall of 30
    // seconds costs nothing.
    const Clock::time_point start{};
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      SCOPED_TRACE("operation " + std::to_string(i));
      const Op& op = c.ops[i];
      const Clock::time_point now = start + milliseconds(op.at_ms);
      switch (op.kind) {
        case Op::Set:
          board.set(op.task, op.fraction, now);
          break;
        case Op::End:
          // Checked by the step that follows, since the board may have to hold the hiding back
          // until the interval is over.
          board.end(op.task);
          break;
        case Op::Step: {
          const ProgressBoard::Step got = board.step(now);
          EXPECT_EQ(got.tell, op.tell);
          std::optional<int> wake;
          // Turned into milliseconds from the start so that it compares with the script's plain
          // numbers; no wake stays empty.
          if (got.wake) {
            wake = static_cast<int>(
                std::chrono::duration_cast<milliseconds>(*got.wake - start).count());
          }
          EXPECT_EQ(wake, op.wake_ms);
          break;
        }
        // Needs no clock because it does not wait for the interval: a bar told at 0 is hidden even
        // when the end comes just after a report at 100.
        case Op::Finish:
          EXPECT_EQ(board.finish(), op.tell);
          break;
      }
    }
  }
}

}  // namespace
}  // namespace shell::launcher
