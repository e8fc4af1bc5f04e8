#pragma once
// Access decisions of recent callers. Judging a call means parsing the caller's address and
// matching it against the policy's URL patterns, which cost more than everything else a trivial
// command does; a document usually calls again and again from the same address. The decision is
// a pure function of the window, the command and what the private world reported of the caller,
// and the policy never changes while the application runs, so an exact match of all of these
// gives the same answer. The memo holds a fixed number of entries: it never grows with calls.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/runtime/gate/caller_report.h"

namespace shell {

struct DecisionKey {
  std::string window;
  std::string command;
  CallerReport caller;
  bool operator==(const DecisionKey&) const = default;
};

class DecisionMemo {
 public:
  static constexpr std::size_t kEntries = 8;

  // The remembered decision for `caller` calling `command` in `window`, or `decide()` (then
  // remembered in place of the oldest). A hit copies nothing.
  template <typename Decide>
  bool admits(std::string_view window, std::string_view command, const CallerReport& caller,
              Decide&& decide) {
    for (const Entry& e : entries_) {
      if (e.used && e.key.window == window && e.key.command == command && e.key.caller == caller)
        return e.admitted;
    }
    Entry& slot = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    slot.admitted = decide();
    slot.key.window.assign(window);
    slot.key.command.assign(command);
    slot.key.caller = caller;
    slot.used = true;
    return slot.admitted;
  }

 private:
  struct Entry {
    bool used = false;
    bool admitted = false;
    DecisionKey key;
  };
  std::array<Entry, kEntries> entries_{};
  std::size_t next_ = 0;
};

}  // namespace shell
