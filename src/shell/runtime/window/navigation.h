#pragma once
// Where a user's click or a new-window request goes: the window keeps the pages the access
// policy admits for it (and those of its own start address's origin), in the window itself also
// when they ask for a new one; the rest of the web, mail and telephone addresses open with the
// desktop's default handler; other schemes go nowhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

class Gate;
struct WindowChrome;

enum class LinkRoute { Window, Desktop, Refused };

// Whether a top-level document at `uri` belongs to the window `label` (Gate::belongs_to_window),
// or shares the origin of the window's start address (`start_address`, absolute).
bool admitted_for_window(const Gate& gate, std::string_view label, std::string_view uri,
                         std::string_view start_address);

// Whether the document at `uri` belongs to the chrome's window: the one judgement above, for
// the window's label and start address.
bool window_owns_document(const WindowChrome& chrome, std::string_view uri);

// A link the user clicked, to `uri`.
LinkRoute route_link(std::string_view uri, bool admitted);
// A request for a new window (target=_blank, window.open, a middle click) to `uri`: the only
// window never gets a sibling. An address the window owns (`admitted`) opens in the window
// itself, where the user is signed in; the rest of the web goes to the desktop's browser.
LinkRoute route_new_window(std::string_view uri, bool admitted);

// At most one hand-off to the desktop per user gesture, as browsers open one pop-up per
// activation: the engine asks for a new window on every window.open of a click's handler (30
// calls, 30 requests), a foreign frame's handler included. Each gesture gives one hand-off that
// lasts a few seconds, like a browser's transient activation, so that a request which reaches the
// window after the user's next click is not taken for that click's.
class GestureHandOffs {
 public:
  // How long a gesture's hand-off waits to be used.
  static constexpr std::int64_t kLastsUs = 5'000'000;

  // A press of a mouse button or a key, or the start of a touch, in the window's view, at
  // `now_us` on the monotonic clock.
  void user_input(std::int64_t now_us) {
    if (count_ == kKept) drop_oldest();
    inputs_[(first_ + count_++) % kKept] = now_us;
  }
  // Whether a hand-off may go now: it uses the oldest gesture not yet used nor expired.
  bool take(std::int64_t now_us) {
    while (count_ && now_us - inputs_[first_] > kLastsUs) drop_oldest();
    if (!count_) return false;
    drop_oldest();
    return true;
  }

 private:
  static constexpr std::size_t kKept = 16;  // gestures not yet used; older ones go first
  void drop_oldest() {
    first_ = (first_ + 1) % kKept;
    --count_;
  }
  std::int64_t inputs_[kKept] = {};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// The longest address the desktop can be handed: one argument of a program started for it
// (Linux's MAX_ARG_STRLEN, 32 pages, with its terminating NUL).
inline constexpr std::size_t kLongestHandedAddress = 32 * 4096 - 1;

// Opens `uri` with the desktop's default handler for its scheme; a failure becomes a notice, and
// an address longer than kLongestHandedAddress is not handed over but said to be too long.
void launch_externally(WindowChrome& chrome, const std::string& uri);

// Connects the window's navigation handlers; called by attach_window_chrome.
void watch_navigation(WindowChrome& chrome);

}  // namespace shell
