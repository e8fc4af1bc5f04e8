// The caller gate over a small policy: which callers it admits, and that its memory of recent
// decisions never changes an answer.

#include "shell/runtime/gate/gate.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace {

using shell::CallerReport;
using shell::Gate;
using shell::policy::AccessPolicy;
using shell::policy::GrantSource;
using shell::policy::KeySource;

// The origin of the local pages, handed to each gate. The local page's report and the local
// ancestors in the cases use this same text.
constexpr std::string_view kLocal = "shell://localhost";

// "tts_speak" for the service's pages and the local ones in the window "main"; "tts_stop" for
// the local pages only; "tts_available" for the service in any window but denied in "guest".
constexpr std::array<std::string_view, 1> kMain{"main"};
// A pattern that matches whatever the window is called, which is why `settings` is admitted for
// `tts_available` but not for `tts_speak`.
constexpr std::array<std::string_view, 1> kAny{"*"};
constexpr std::array<std::string_view, 1> kGuest{"guest"};
// Each grant passes this empty list as its last field, so the window patterns do the narrowing in
// these cases.
constexpr std::array<std::string_view, 0> kNoViews{};
// Local pages and the service are granted separately: `true` with no address covers the local
// pages, `false` with an address covers that site. Leaving out the second, as the next list does,
// is what refuses the service `tts_stop`.
const std::array<GrantSource, 2> kSpeakGrants{{{true, "", kMain, kNoViews},
                                               {false, "https://app.example.org", kMain, kNoViews}}};
const std::array<GrantSource, 1> kStopGrants{{{true, "", kMain, kNoViews}}};
const std::array<GrantSource, 1> kAvailableGrants{
    {{false, "https://app.example.org", kAny, kNoViews}}};
// In `guest` the service matches both the `*` grant and this denial, and the denial wins.
const std::array<GrantSource, 1> kAvailableDenied{
    {{false, "https://app.example.org", kGuest, kNoViews}}};
// A command missing from this list is refused to everyone, as the case with `plugin:window|close`
// shows.
const std::array<KeySource, 3> kAllowed{{{"tts_speak", kSpeakGrants},
                                         {"tts_stop", kStopGrants},
                                         {"tts_available", kAvailableGrants}}};
const std::array<KeySource, 1> kDenied{{{"tts_available", kAvailableDenied}}};

// Built on the first call and kept until the program ends, so the reference stays good for each
// gate made from it. A failed build is reported with EXPECT because ASSERT cannot be used in a
// function that returns a value.
const AccessPolicy& policy() {
  static auto built = AccessPolicy::build(kAllowed, kDenied);
  EXPECT_TRUE(built.ok()) << built.error();
  return built.value();
}

// The address has a path and a query while the grant names only the site, so a match shows that
// the grant covers pages below it. This and the local page must stay above `kCases`, which copies
// them while the program starts, in order of definition.
const CallerReport kService{"https://app.example.org/app/wealth?x=1", "https://app.example.org",
                            {}};
const CallerReport kLocalPage{"shell://localhost/index.html", "shell://localhost", {}};

struct Case {
  const char* what;
  // The page's address, its origin, and the origins of the frames around it. The first two must
  // agree, and the rest may be empty for a page that is not framed.
  CallerReport caller;
  std::string_view window;
  std::string_view command;
  bool admitted;
};

// Framed callers need the grant for themselves and for each frame above. A local page may call
// `tts_stop` alone, but not inside the service, which has no grant for it; the service inside a
// local page may call `tts_speak`, since both have one.
const Case kCases[] = {
    {"the service's page", kService, "main", "tts_speak", true},
    {"a local page", kLocalPage, "main", "tts_speak", true},
    {"a local page, local-only command", kLocalPage, "main", "tts_stop", true},
    {"the service, local-only command", kService, "main", "tts_stop", false},
    {"a command nobody is granted", kService, "main", "plugin:window|close", false},
    {"another window", kService, "settings", "tts_speak", false},
    {"a window the grant's glob matches", kService, "settings", "tts_available", true},
    {"a window whose grant is denied", kService, "guest", "tts_available", false},
    {"a foreign site", {"https://evil.example/", "https://evil.example", {}}, "main", "tts_speak",
     false},
    {"a look-alike host",
     {"https://app.example.org.evil.example/", "https://app.example.org.evil.example", {}},
     "main", "tts_speak", false},
    {"an address that disagrees with its origin",
     {"https://app.example.org/", "https://evil.example", {}}, "main", "tts_speak", false},
    {"an opaque origin (sandboxed frame)", {"https://app.example.org/", "null", {}}, "main",
     "tts_speak", false},
    {"about:srcdoc under the service", {"about:srcdoc", "https://app.example.org", {}}, "main",
     "tts_speak", false},
    {"an address that does not parse", {"not a url", "https://app.example.org", {}}, "main",
     "tts_speak", false},
    {"the service framed by itself",
     {kService.href, kService.origin, {"https://app.example.org"}}, "main", "tts_speak", true},
    {"the service framed by a local page",
     {kService.href, kService.origin, {"shell://localhost"}}, "main", "tts_speak", true},
    {"the service framed by a foreign site",
     {kService.href, kService.origin, {"https://evil.example"}}, "main", "tts_speak", false},
    {"the service framed by a foreign site further up",
     {kService.href, kService.origin, {"https://app.example.org", "https://evil.example"}}, "main",
     "tts_speak", false},
    {"the service framed by an opaque frame",
     {kService.href, kService.origin, {"null"}}, "main", "tts_speak", false},
    {"a local page framed by a foreign site",
     {kLocalPage.href, kLocalPage.origin, {"https://evil.example"}}, "main", "tts_stop", false},
    {"a local page framed by the service, local-only command",
     {kLocalPage.href, kLocalPage.origin, {"https://app.example.org"}}, "main", "tts_stop", false},
};

TEST(Gate, AdmitsWhatThePolicyGrantsTheCallerAndEveryFrameAboveIt) {
  for (const Case& c : kCases) {
    // A new gate for each case has nothing remembered, so this fixes the plain answers that the
    // next test compares with.
    Gate gate(policy(), std::string(kLocal));
    EXPECT_EQ(gate.admits(c.caller, c.window, c.command), c.admitted) << c.what;
  }
}

// One gate asked every case in turn, twice over and in both orders, answers each as a fresh gate
// would: a remembered decision never stands in for a caller that differs in its address, origin
// or ancestors, its window or its command.
TEST(Gate, RememberedDecisionsNeverChangeAnAnswer) {
  Gate gate(policy(), std::string(kLocal));
  // The second round repeats questions the gate has already answered, so memory may reply where
  // the first round had to decide.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : kCases) {
      EXPECT_EQ(gate.admits(c.caller, c.window, c.command), c.admitted) << c.what << " " << round;
    }
    // Going backwards gives each case different neighbours, and the last case is asked twice in a
    // row at the turn.
    for (auto it = std::rbegin(kCases); it != std::rend(kCases); ++it) {
      EXPECT_EQ(gate.admits(it->caller, it->window, it->command), it->admitted)
          << it->what << " reversed " << round;
    }
  }
  // Pairs that differ in one reported part only, asked right after each other.
  const struct {
    const char* what;
    CallerReport admitted, refused;
  } pairs[] = {
      {"address", kService, {"https://app.example.org.evil.example/", kService.origin, {}}},
      {"origin", kService, {kService.href, "null", {}}},
      {"ancestors", {kService.href, kService.origin, {"https://app.example.org"}},
       {kService.href, kService.origin, {"https://evil.example"}}},
  };
  for (const auto& p : pairs) {
    EXPECT_TRUE(gate.admits(p.admitted, "main", "tts_speak")) << p.what;
    EXPECT_FALSE(gate.admits(p.refused, "main", "tts_speak")) << p.what;
    // Asked again after the refusal, so a refusal that overwrote or blurred the remembered
    // admission would show.
    EXPECT_TRUE(gate.admits(p.admitted, "main", "tts_speak")) << p.what;
  }
}

}  // namespace
