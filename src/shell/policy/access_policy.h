#pragma once
// The command access policy: which pages, in which windows, may call which commands. Built once
// from tables generated at build time and read-only afterwards; every call is judged afresh on the
// calling document's own origin, and those of the frames above it, at the moment of the call.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/url/url.h"

namespace shell::urlpattern {
class UrlPattern;
}

namespace shell::policy {

// One admitted way of calling a command, as the generated tables hold it.
struct GrantSource {
  bool local = false;  // local: the runtime's own pages; remote: pages matching url_pattern
  std::string_view url_pattern;  // URL pattern in constructor-string form (remote grants only)
  std::span<const std::string_view> windows;   // glob patterns matched against the window label
  std::span<const std::string_view> webviews;  // glob patterns matched against the web view label
};

struct KeySource {
  std::string_view key;  // "tts_speak", "plugin:window|is_maximized"
  std::span<const GrantSource> grants;
};

// A frame above the calling document, known by its origin alone.
struct Ancestor {
  bool local = false;           // the runtime's own origin
  std::optional<url::Url> url;  // the origin as the URL of its root page; none when opaque
};

// The document that makes a call, taken from where page script cannot forge it.
struct Caller {
  std::string_view window;
  std::string_view webview;
  bool local = false;             // one of the runtime's own embedded pages
  const url::Url* url = nullptr;  // the document's current URL (remote callers)
  // The frames above the document, nearest first; empty for a top-level document. Each must be
  // admitted in the same window too: else a foreign page could frame one of the admitted pages
  // and act through it.
  std::span<const Ancestor> ancestors = {};
};

class AccessPolicy {
 public:
  // Compiles every URL pattern; fails with the pattern and the reason when one does not compile.
  static Result<AccessPolicy> build(std::span<const KeySource> allowed,
                                    std::span<const KeySource> denied);

  AccessPolicy(AccessPolicy&&) noexcept;
  AccessPolicy& operator=(AccessPolicy&&) noexcept;
  ~AccessPolicy();

  bool admits(std::string_view key, const Caller& caller) const;
  // Whether any command at all is granted to `caller`: the page is one of those the policy
  // admits for its window (the runtime keeps the user's clicks on such pages in the window).
  bool admits_any(const Caller& caller) const;
  std::size_t key_count() const { return allowed_.size(); }
  std::vector<std::string_view> keys() const;

  // "Command <key> not allowed by ACL"
  static std::string refusal(std::string_view key);

  struct Grant;  // compiled form of a GrantSource

 private:
  using Table = std::map<std::string, std::vector<std::shared_ptr<const Grant>>, std::less<>>;
  AccessPolicy() = default;
  static bool matches(const Table& table, std::string_view key, const Caller& caller);
  bool admits_frame(std::string_view key, const Caller& caller) const;

  Table allowed_;
  Table denied_;
};

// Glob match of a window or web view label: "*" any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell::policy
