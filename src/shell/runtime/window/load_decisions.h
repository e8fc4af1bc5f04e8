#pragma once
// The load decisions of a window that need no display: which server answers count as an outage,
// how long to wait before the next automatic try (the back-off, or the server's Retry-After), how
// long a first load may go without committing, and what F5 loads.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// A first load that has not committed by then ends on the "can't be reached" page (a server that
// took the connection and never answers would otherwise leave a blank window for good). Tests
// shorten it through App::set_first_commit_deadline (WindowHost::first_commit_deadline).
inline constexpr std::chrono::milliseconds kFirstCommitDeadline{30'000};

// The longest wait a server's Retry-After gets: a deploy asking for an hour still leaves a window
// that tries again in minutes, and Try again is always there.
inline constexpr unsigned kMaxRetryAfterSeconds = 300;

// 502, 503 and 504 of the service's top document: a deploy or an overloaded gateway, which the
// runtime treats like an unreachable server. Every other status is the server's own page.
bool status_is_outage(unsigned status);

// A Retry-After value (delta-seconds or an HTTP date, RFC 9110) as seconds from `now`; none when
// absent or unreadable, zero for a date already past.
std::optional<unsigned> parse_retry_after(std::string_view value, std::time_t now);

// Seconds before the automatic try number `attempt` (0 for the first): the doubling back-off, or
// the server's Retry-After when it gave one, at least a second and at most kMaxRetryAfterSeconds.
unsigned retry_wait_seconds(int attempt, std::optional<unsigned> retry_after);

// What F5 and Ctrl+R do, from what the window shows.
struct LoadFacts {
  bool runtime_page_shown = false;  // the committed document is the runtime's, standing in
  bool own_page_committed = false;  // a document other than the runtime's has committed
  std::string pending_uri;          // the load under way that has not committed, if any
  std::string start_address;
};
enum class ReloadKind {
  Reload,                // the committed document (a runtime page reloads the address it stands
                         // in for, in the same history entry)
  ReloadBypassingCache,  // the same, from the network
  Load,                  // `address`, a load of its own
};
struct ReloadPlan {
  ReloadKind kind;
  std::string address;
  bool operator==(const ReloadPlan&) const = default;
};
// A pending load is loaded anew (the engine's reload would reload the document behind it, or
// nothing when none has committed); a window with nothing at all loads its start address.
ReloadPlan plan_reload(const LoadFacts& state, bool bypass_cache);

// Whether a load that starts now is held to kFirstCommitDeadline: while the window has shown no
// page of its own (the start, or a retry from the runtime page).
bool commit_deadline_applies(const LoadFacts& state);

}  // namespace shell
