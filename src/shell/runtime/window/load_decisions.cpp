/*
 * Works out, from plain values alone, when a failed load is tried again and what a reload does.
 * parse_retry_after turns the server's header into seconds, and retry_wait_seconds bounds them or
 * falls back on a doubling delay. plan_reload and commit_deadline_applies judge the same
 * LoadFacts, and no state is kept between calls.
 */
#include "shell/runtime/window/load_decisions.h"

#include <algorithm>
#include <charconv>
#include <iomanip>
#include <locale>
#include <sstream>

namespace shell {

bool status_is_outage(unsigned status) { return status == 502 || status == 503 || status == 504; }

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An HTTP date in any of its three forms (IMF-fixdate, the obsolete RFC 850 and asctime ones), in
// UTC; none when it is none of them.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  static constexpr const char* kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                           "%a %b %e %H:%M:%S %Y"};
  for (const char* form : kForms) {
    std::istringstream in{std::string(text)};
    // HTTP dates use English day and month names, whatever the desktop's locale.
    in.imbue(std::locale::classic());
    std::tm tm{};
    in >> std::get_time(&tm, form);
    if (in.fail()) continue;
    in >> std::ws;
    if (!in.eof()) continue;
    return timegm(&tm);
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> parse_retry_after(std::string_view value, std::time_t now) {
  value = trim(value);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // A number too large for the type is a very long wait, which the cap shortens anyway.
    if (error == std::errc::result_out_of_range) return kMaxRetryAfterSeconds;
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    // Not capped here: "4000" comes back as 4000, and retry_wait_seconds cuts it to 300.
    return seconds;
  }
  const auto date = parse_http_date(value);
  if (!date) return std::nullopt;
  if (*date <= now) return 0u;
  const auto ahead = *date - now;
  return ahead > std::time_t(kMaxRetryAfterSeconds) ? kMaxRetryAfterSeconds
                                                    : static_cast<unsigned>(ahead);
}

// Attempts 0 to 3 wait 2, 4, 8 and 16 seconds, later ones 30; the test for 4 also keeps the shift
// small. A Retry-After of 0, as from a date already past, becomes 1.
unsigned retry_wait_seconds(int attempt, std::optional<unsigned> retry_after) {
  if (retry_after) return std::clamp(*retry_after, 1u, kMaxRetryAfterSeconds);
  // Doubling from two seconds, never more than thirty.
  return attempt >= 4 ? 30u : std::min(30u, 2u << std::max(attempt, 0));
}

// While a runtime page is shown, a pending address and `bypass_cache` are both passed over for a
// plain reload, which tries the address that page stands in for.
ReloadPlan plan_reload(const LoadFacts& state, bool bypass_cache) {
  if (!state.pending_uri.empty() && !state.runtime_page_shown)
    return {ReloadKind::Load, state.pending_uri};
  if (!state.runtime_page_shown && !state.own_page_committed)
    return {ReloadKind::Load, state.start_address};
  if (bypass_cache && !state.runtime_page_shown) return {ReloadKind::ReloadBypassingCache, {}};
  return {ReloadKind::Reload, {}};
}

bool commit_deadline_applies(const LoadFacts& state) {
  return state.runtime_page_shown || !state.own_page_committed;
}

}  // namespace shell
