// Decisions the window makes without a display: where a clicked link or a new window goes under
// the product's policy, which runtime page stands in for a failed load, the retry back-off, the
// zoom steps, the runtime page's markup and the language of the runtime's own texts.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "shell/runtime/app_context.h"
#include "shell/runtime/gate/gate.h"
#include "shell/runtime/local_scheme.h"
#include "shell/runtime/window/download_origin.h"
#include "shell/runtime/window/error_page.h"
#include "shell/runtime/window/foreign_strip.h"
#include "shell/runtime/window/load_decisions.h"
#include "shell/runtime/window/load_recovery.h"
#include "shell/runtime/window/navigation.h"
#include "shell/runtime/window/print.h"
#include "shell/runtime/window/window_keys.h"
#include "shell/runtime/window/zoom_memory.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

using shell::LinkRoute;

const shell::policy::AccessPolicy& policy() {
  static auto context = shell::build_app_context(fomel::generated::app_context_source);
  EXPECT_TRUE(context.ok()) << context.error();
  return *context.value()->policy;
}

const shell::Gate& gate() {
  static const shell::Gate judge(policy(), std::string(shell::kLocalOrigin));
  return judge;
}

constexpr const char* kPanel = "https://app.fomel.io/app/wealth?standalone=1";

// Which downloads start without asking, and which site the question names: the document that
// started one and the window's top document must both be the window's own pages; a download
// whose source nothing tells asks.
TEST(Downloads, OnlyTheWindowsOwnPagesDownloadUnasked) {
  const auto admitted = [](std::string_view uri) {
    return shell::admitted_for_window(gate(), "main", uri, kPanel);
  };
  const char* evil = "https://evil.example/page";
  const struct {
    const char* what;
    shell::DownloadSource source;
    bool unasked;
    const char* site;
  } cases[] = {
      {"the panel's link to a file elsewhere",
       {"https://files.example/r.csv", "https://app.fomel.io/app/wealth", false, kPanel}, true,
       "app.fomel.io"},
      {"the panel's own navigation, whose referrer the downgrade dropped",
       {"http://files.example/r.csv", "", true, kPanel}, true, "app.fomel.io"},
      {"the panel's blob", {"blob:https://app.fomel.io/5a1c", "", false, kPanel}, true,
       "app.fomel.io"},
      {"a foreign frame in the panel", {"https://evil.example/x", evil, false, kPanel}, false,
       "evil.example"},
      {"a foreign frame's blob", {"blob:https://evil.example:8443/5a1c", "", false, kPanel}, false,
       "evil.example:8443"},
      {"a frame that withheld its referrer", {"https://files.example/r", "", false, kPanel}, false,
       "files.example"},
      {"a data: address", {"data:text/csv,a", "", false, kPanel}, false, ""},
      {"a foreign page the window was sent to", {"https://evil.example/x", "", true, evil}, false,
       "evil.example"},
      {"the panel framed in a foreign page",
       {"https://files.example/r", "https://app.fomel.io/app/wealth", false, evil}, false,
       "app.fomel.io"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::download_unasked(c.source, admitted), c.unasked);
    EXPECT_EQ(shell::download_site(c.source), c.site);
  }
}

// One hand-off a gesture, used by the first request after it, even one that reaches the window
// after the next gesture; a gesture's hand-off lasts five seconds, and no more than sixteen wait.
TEST(Navigation, EachGestureHandsOverOneAddress) {
  constexpr std::int64_t ms = 1000;
  const struct {
    const char* what;
    std::vector<std::pair<char, std::int64_t>> steps;  // 'i' input or 't' take, at a time
    std::string taken;                                 // the takes' answers, in order
  } cases[] = {
      {"none before any gesture", {{'t', 0}}, "0"},
      {"thirty requests of one click", {{'i', 0}, {'t', 1}, {'t', 2}, {'t', 3}}, "100"},
      {"two clicks whose requests come late", {{'i', 0}, {'i', 100 * ms}, {'t', 200 * ms},
                                               {'t', 300 * ms}, {'t', 400 * ms}},
       "110"},
      {"a gesture's hand-off expires", {{'i', 0}, {'t', 5001 * ms}}, "0"},
      {"only the fresh one of two", {{'i', 0}, {'i', 4000 * ms}, {'t', 6000 * ms},
                                     {'t', 6001 * ms}},
       "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::GestureHandOffs hand_offs;
    std::string taken;
    for (const auto& [kind, at] : c.steps) {
      if (kind == 'i') {
        hand_offs.user_input(at);
      } else {
        taken += hand_offs.take(at) ? '1' : '0';
      }
    }
    EXPECT_EQ(taken, c.taken);
  }
  shell::GestureHandOffs many;
  for (int i = 0; i < 20; ++i) many.user_input(i);
  int granted = 0;
  while (many.take(100)) ++granted;
  EXPECT_EQ(granted, 16);
}

TEST(Navigation, ClickedLinksStayOnlyOnTheWindowsOwnPages) {
  struct Case {
    const char* window;
    const char* start;
    const char* target;
    LinkRoute route;
  };
  const Case cases[] = {
      // The service's pages, on its app host and below the domain, stay.
      {"main", kPanel, "https://app.fomel.io/app/other#x", LinkRoute::Window},
      {"main", kPanel, "https://reports.eu.fomel.io/y", LinkRoute::Window},
      // Look-alikes, plain http and the bare domain are the rest of the web.
      {"main", kPanel, "http://app.fomel.io/app", LinkRoute::Desktop},
      {"main", kPanel, "https://fomel.io/", LinkRoute::Desktop},
      {"main", kPanel, "https://evilfomel.io/", LinkRoute::Desktop},
      {"main", kPanel, "https://app.fomel.io.example.org/", LinkRoute::Desktop},
      {"main", kPanel, "HTTPS://EXAMPLE.ORG/A", LinkRoute::Desktop},
      {"main", kPanel, "mailto:someone@example.org", LinkRoute::Desktop},
      {"main", kPanel, "tel:+98211234", LinkRoute::Desktop},
      // Other schemes go nowhere; the engine's own documents follow its rules.
      {"main", kPanel, "file:///etc/passwd", LinkRoute::Refused},
      {"main", kPanel, "ftp://example.org/f", LinkRoute::Refused},
      {"main", kPanel, "zoommtg://join?x", LinkRoute::Refused},
      {"main", kPanel, "about:blank", LinkRoute::Window},
      {"main", kPanel, "blob:https://app.fomel.io/5a1c", LinkRoute::Window},
      // The embedded page: its own pages and the service stay.
      {"main", "shell://localhost/index.html", "shell://localhost/help.html", LinkRoute::Window},
      {"main", "shell://localhost/index.html", kPanel, LinkRoute::Window},
      {"main", "shell://localhost/index.html", "https://example.org/", LinkRoute::Desktop},
      // A start address outside the policy (a developer's server) keeps its own origin.
      {"main", "http://localhost:8080/app", "http://localhost:8080/next", LinkRoute::Window},
      {"main", "http://localhost:8080/app", "http://localhost:8081/next", LinkRoute::Desktop},
      // A window the policy grants nothing keeps only its start address's origin.
      {"other", kPanel, "https://reports.fomel.io/", LinkRoute::Desktop},
      {"other", kPanel, "https://app.fomel.io/app/other", LinkRoute::Window},
      {"other", "shell://localhost/index.html", "shell://localhost/help.html", LinkRoute::Window},
      {"other", kPanel, "shell://localhost/help.html", LinkRoute::Refused},
  };
  for (const Case& c : cases) {
    const bool admitted = shell::admitted_for_window(gate(), c.window, c.target, c.start);
    EXPECT_EQ(shell::route_link(c.target, admitted), c.route)
        << c.window << " on " << c.start << " → " << c.target;
  }
}

TEST(Navigation, NewWindowsOfTheWindowsOwnPagesStayInIt) {
  struct Case {
    const char* uri;
    bool admitted;
    LinkRoute route;
  };
  const Case cases[] = {
      // The service's own pages load in the window, where the user is signed in.
      {kPanel, true, LinkRoute::Window},
      {"http://localhost:8080/next", true, LinkRoute::Window},
      // The rest of the web, mail and telephone go to the desktop.
      {kPanel, false, LinkRoute::Desktop},
      {"http://example.org/", false, LinkRoute::Desktop},
      {"mailto:a@example.org", false, LinkRoute::Desktop},
      {"mailto:a@example.org", true, LinkRoute::Desktop},
      // Nothing else, even when admitted: an embedded page in a new window is a page's trick.
      {"shell://localhost/index.html", true, LinkRoute::Refused},
      {"about:blank", false, LinkRoute::Refused},
      {"", false, LinkRoute::Refused},
      {"javascript:alert(1)", false, LinkRoute::Refused},
      {"data:text/html,x", false, LinkRoute::Refused},
      {"shell://localhost/index.html", false, LinkRoute::Refused},
      {"file:///tmp/x", false, LinkRoute::Refused},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::route_new_window(c.uri, c.admitted), c.route) << c.uri << " " << c.admitted;
}

TEST(ForeignPage, TheStripNamesWhatCannotSpellTheService) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://foreign.example/pages/lookalike", "foreign.example"},
      {"http://127.0.0.2:8080/x", "127.0.0.2"},
      {"https://[::1]:8443/", "[::1]"},
      // Another script shows as the ASCII name it is; credentials and paths never show.
      {"https://\u0430pp.fomel.io/app/wealth", "xn--pp-6kc.fomel.io"},
      {"https://app.fomel.io@evil.example/app/wealth", "evil.example"},
      {"https://evil.example/app.fomel.io/app/wealth", "evil.example"},
      // Without a host: the scheme only, since the rest of the address could read as anything.
      {"data:text/html,app.fomel.io", "data:"},
      {"blob:https://evil.example/5a1c", "blob:"},
      {"about:blank", "about:blank"},
      {"not an address", "?"},
  };
  for (const auto& [uri, place] : cases) EXPECT_EQ(shell::foreign_place(uri), place) << uri;
}

TEST(ForeignPage, BackGoesToTheNearestOwnEntry) {
  const auto own = [](std::string_view uri) { return uri.starts_with("https://app.fomel.io/"); };
  struct Case {
    std::vector<std::string> back;  // nearest first
    std::optional<int> steps;
  };
  const Case cases[] = {
      {{"https://app.fomel.io/app/wealth"}, 1},
      {{"https://evil.example/2", "https://evil.example/1", "https://app.fomel.io/app/wealth",
        "https://app.fomel.io/app/older"},
       3},
      {{"https://evil.example/1"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::steps_back_to_own_page(c.back, own), c.steps) << c.back.size();
}

TEST(LoadFailure, WhichPageStandsInForAFailure) {
  struct Case {
    GQuark domain;
    int code;
    bool certificate;
    bool online;
    std::optional<shell::RuntimePageKind> page;
    bool own = true;  // the window's own address
  };
  using K = shell::RuntimePageKind;
  const Case cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false, true, K::Unreachable},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false, false, K::Offline},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, true, K::Unreachable},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, false, K::Offline},
      {0, 0, true, true, K::Certificate},
      {0, 0, true, false, K::Certificate},
      // The user's or the engine's own stops are no failure to show.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, true, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false,
       true, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false, true, std::nullopt},
      {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, false, true, std::nullopt},
      // Another host's page does not speak of the service; offline and certificate are the same.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false, true, K::UnreachableForeign,
       false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false, false, K::Offline, false},
      {0, 0, true, true, K::Certificate, false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, true, std::nullopt, false},
      // The engine's own network process died under the load: its internal error, online or not.
      {g_quark_from_static_string("WebKitErrorDomain"), 300, false, true, K::EngineFailed},
      {g_quark_from_static_string("WebKitErrorDomain"), 300, false, true, K::EngineFailed, false},
      {g_quark_from_static_string("WebKitErrorDomain"), 300, false, false, K::EngineFailed},
      {g_quark_from_static_string("WebKitErrorDomain"), 301, false, true, K::Unreachable},
  };
  for (const Case& c : cases) {
    GError* error = c.certificate ? nullptr : g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(shell::page_for_failure(error, c.certificate, c.online, c.own), c.page)
        << (error ? g_quark_to_string(error->domain) : "certificate") << " " << c.code;
    if (error) g_error_free(error);
  }
}

TEST(LoadFailure, RetriesBackOffToHalfAMinute) {
  const unsigned expected[] = {2, 4, 8, 16, 30, 30, 30};
  for (int attempt = 0; attempt < 7; ++attempt)
    EXPECT_EQ(shell::retry_wait_seconds(attempt, std::nullopt), expected[attempt]) << attempt;
  EXPECT_EQ(shell::retry_wait_seconds(1000, std::nullopt), 30u);
}

TEST(LoadFailure, OnlyGatewayStatusesAreAnOutage) {
  for (unsigned status : {502u, 503u, 504u}) EXPECT_TRUE(shell::status_is_outage(status)) << status;
  // The server's own page: errors of the application itself, and statuses that only look close.
  for (unsigned status : {0u, 200u, 204u, 301u, 404u, 429u, 500u, 501u, 505u, 511u, 599u})
    EXPECT_FALSE(shell::status_is_outage(status)) << status;
}

TEST(LoadFailure, RetryAfterInSecondsOrAsADate) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  constexpr std::time_t kNow = 784111777;
  struct Case {
    const char* value;
    std::optional<unsigned> seconds;
  };
  const Case cases[] = {
      {"120", 120u},
      {"  7\t", 7u},
      {"0", 0u},
      {"99999999999999999999", shell::kMaxRetryAfterSeconds},
      {"Sun, 06 Nov 1994 08:50:37 GMT", 60u},
      {"Sunday, 06-Nov-94 08:49:47 GMT", 10u},
      {"Sun Nov  6 08:49:57 1994", 20u},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0u},                            // already past
      {"Mon, 07 Nov 1994 08:49:37 GMT", shell::kMaxRetryAfterSeconds},  // a day ahead
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 06 Nov 1994 08:50:37 GMT trailing", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::parse_retry_after(c.value, kNow), c.seconds) << '"' << c.value << '"';
}

TEST(LoadFailure, TheServersRetryAfterTakesThePlaceOfTheBackOff) {
  struct Case {
    int attempt;
    std::optional<unsigned> retry_after;
    unsigned wait;
  };
  const Case cases[] = {{0, 120u, 120u},
                        {5, 1u, 1u},
                        {0, 0u, 1u},
                        {0, 100000u, shell::kMaxRetryAfterSeconds},
                        {3, std::nullopt, 16u}};
  for (const Case& c : cases)
    EXPECT_EQ(shell::retry_wait_seconds(c.attempt, c.retry_after), c.wait) << c.attempt;
}

TEST(LoadFailure, F5AlwaysStartsALoad) {
  using shell::ReloadKind;
  constexpr const char* kStart = "https://app.fomel.io/app/wealth";
  struct Case {
    const char* what;
    shell::LoadFacts state;
    bool bypass;
    shell::ReloadPlan plan;
    bool deadline;  // a load that starts now is held to the first-commit deadline
  };
  const Case cases[] = {
      {"a page shown", {false, true, "", kStart}, false, {ReloadKind::Reload, ""}, false},
      {"a page shown, Shift",
       {false, true, "", kStart},
       true,
       {ReloadKind::ReloadBypassingCache, ""},
       false},
      {"the first load pending",
       {false, false, kStart, kStart},
       false,
       {ReloadKind::Load, kStart},
       true},
      {"a link's load pending over a page",
       {false, true, "https://app.fomel.io/b", kStart},
       true,
       {ReloadKind::Load, "https://app.fomel.io/b"},
       false},
      {"nothing at all", {false, false, "", kStart}, false, {ReloadKind::Load, kStart}, true},
      // The runtime page reloads the address it stands in for, in its own history entry, also
      // while its retry is pending.
      {"the error page", {true, false, "", kStart}, true, {ReloadKind::Reload, ""}, true},
      {"the error page, retry pending",
       {true, true, kStart, kStart},
       false,
       {ReloadKind::Reload, ""},
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::plan_reload(c.state, c.bypass), c.plan) << c.what;
    EXPECT_EQ(shell::commit_deadline_applies(c.state), c.deadline) << c.what;
  }
}

TEST(RuntimePage, AddressIsEscapedAndLanguageSetsDirection) {
  const std::string address = "https://x.example/?a=<script>alert('1')</script>&b=\"{{title}}\"";
  for (auto language : {shell::UiLanguage::English, shell::UiLanguage::Persian}) {
    const std::string html =
        shell::render_runtime_page(shell::RuntimePageKind::Certificate, language, address);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_NE(
        html.find("&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt;&amp;b=&quot;{{title}}&quot;"),
        std::string::npos);
    const bool persian = language == shell::UiLanguage::Persian;
    EXPECT_NE(html.find(persian ? "lang=\"fa\" dir=\"rtl\"" : "lang=\"en\" dir=\"ltr\""),
              std::string::npos);
    // Every field was filled; only the address's own braces remain.
    std::string rest = html;
    for (std::size_t at; (at = rest.find("{{title}}")) != std::string::npos;) rest.erase(at, 9);
    EXPECT_EQ(rest.find("{{"), std::string::npos);
  }
}

TEST(RuntimePage, NamesTheHostAndOffersBack) {
  using K = shell::RuntimePageKind;
  struct Case {
    K kind;
    const char* address;
    bool back;
    const char* host;  // as the page names it
  };
  const Case cases[] = {
      {K::Unreachable, "https://app.fomel.io/app/wealth?standalone=1", true, "app.fomel.io"},
      {K::UnreachableForeign, "https://user:pw@foreign.example:8443/x", false, "foreign.example"},
      {K::UnreachableForeign, "https://\u0430pp.fomel.io/", true, "xn--pp-6kc.fomel.io"},
      // A host cannot smuggle a field in: it is filled in the same pass as the address.
      {K::UnreachableForeign, "http://{{address}}.example/", false, "{{address}}.example"},
  };
  for (const Case& c : cases) {
    for (auto language : {shell::UiLanguage::English, shell::UiLanguage::Persian}) {
      const std::string html = shell::render_runtime_page(c.kind, language, c.address, c.back);
      EXPECT_NE(html.find(std::string("<bdi dir=\"ltr\">") + c.host + "</bdi>"), std::string::npos)
          << c.address;
      EXPECT_EQ(html.find("id=\"back\"") != std::string::npos, c.back) << c.address;
      if (c.kind == K::UnreachableForeign) {
        // Another host's page never speaks of the service.
        EXPECT_EQ(html.find(language == shell::UiLanguage::Persian ? "سرویس" : "service"),
                  std::string::npos)
            << c.address;
      }
    }
  }
}

TEST(Print, TheTitleIsTheFileName) {
  struct Case {
    const char* title;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Wealth panel", "Wealth panel"},
      {"مدیریتِ دارایی", "مدیریتِ دارایی"},
      // A slash is no folder, and nothing hides the file or reaches a control character.
      {"Wealth panel / 2026", "Wealth panel - 2026"},
      {"../../etc/passwd", "-..-etc-passwd"},
      {".hidden", "hidden"},
      {"a\tb\nc", "abc"},
      // No title: the dialog's own default.
      {"", std::nullopt},
      {"  . ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::print_file_name(c.title), c.name) << c.title;
}

TEST(Zoom, RememberedLevelsAndDamagedFiles) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<double> main;
  };
  const Case cases[] = {
      {"a level", "[zoom]\nmain=1.2\n", 1.2},
      {"the other window's only", "[zoom]\nother=1.5\n", std::nullopt},
      {"the ends of the steps", "[zoom]\nmain=3\n", 3.0},
      {"beyond them", "[zoom]\nmain=50\n", std::nullopt},
      {"negative", "[zoom]\nmain=-1\n", std::nullopt},
      {"not a number", "[zoom]\nmain=nan\n", std::nullopt},
      {"a word", "[zoom]\nmain=large\n", std::nullopt},
      {"no key file", "\x89PNG\r\n\x1a\n\x00garbage", std::nullopt},
      {"cut short", "[zoo", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::remembered_zoom(c.text, "main"), c.main) << c.what;

  // Writing keeps the other windows' levels and replaces a damaged file.
  const std::string both = shell::with_zoom("[zoom]\nother=1.5\n", "main", 0.8);
  EXPECT_EQ(shell::remembered_zoom(both, "main"), 0.8);
  EXPECT_EQ(shell::remembered_zoom(both, "other"), 1.5);
  EXPECT_EQ(shell::remembered_zoom(shell::with_zoom("[zoo", "main", 1.33), "main"), 1.33);
}

TEST(Zoom, StepsInOutAndBack) {
  struct Case {
    double from;
    int direction;
    double to;
  };
  const Case cases[] = {{1.0, +1, 1.1},  {1.0, -1, 0.9},   {1.1, -1, 1.0}, {1.05, +1, 1.1},
                        {1.05, -1, 1.0}, {1.102, +1, 1.2}, {3.0, +1, 3.0}, {0.3, -1, 0.3},
                        {5.0, -1, 3.0},  {0.1, +1, 0.3},   {2.4, 0, 1.0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(shell::zoom_step(c.from, c.direction), c.to) << c.from << " " << c.direction;
}

TEST(UiLanguage, TheFirstPreferredLanguageDecides) {
  struct Case {
    std::vector<const char*> names;
    shell::UiLanguage language;
  };
  using L = shell::UiLanguage;
  const Case cases[] = {
      {{"fa_IR.UTF-8", "fa_IR", "fa", "C"}, L::Persian},
      {{"fa", "C"}, L::Persian},
      {{"fa@latin", "C"}, L::Persian},
      {{"en_US.UTF-8", "en", "fa", "C"}, L::English},
      {{"de_DE", "C"}, L::English},
      // Languages whose names only begin with the letters fa ("fake", "far"), then Persian.
      {{"far", "fa", "C"}, L::English},
      {{"C", "fa"}, L::English},
      {{"POSIX"}, L::English},
      {{}, L::English},
  };
  for (const Case& c : cases) {
    std::vector<const char*> names = c.names;
    names.push_back(nullptr);
    EXPECT_EQ(shell::ui_language_for(names.data()), c.language)
        << (c.names.empty() ? "(none)" : c.names.front());
  }
  EXPECT_EQ(shell::ui_language_for(nullptr), L::English);
}

}  // namespace
