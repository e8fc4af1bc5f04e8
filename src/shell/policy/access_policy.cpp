/*
 * Turns the grant tables into an AccessPolicy and answers whether a caller may use a key. Both
 * tables pass through one compiler in build, so a grant source named by several keys is compiled
 * once and shared, and the first URL pattern that does not compile ends the build with its error.
 * A question then enters through admits, which judges the calling document and after it the frames
 * above it, each against the denied table first and the allowed table second.
 */
#include "shell/policy/access_policy.h"

#include <algorithm>

#include "shell/urlpattern/url_pattern.h"

namespace shell::policy {

struct AccessPolicy::Grant {
  bool local = false;
  std::shared_ptr<const urlpattern::UrlPattern> pattern;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;

  // One matching label is enough, of the window or of the web view. A grant with both lists empty
  // matches no label and so admits nobody.
  bool admits(const Caller& caller) const {
    auto label_matches = [](const std::vector<std::string>& patterns, std::string_view label) {
      return std::any_of(patterns.begin(), patterns.end(),
                         [&](const std::string& p) { return glob_match(p, label); });
    };
    if (!label_matches(windows, caller.window) && !label_matches(webviews, caller.webview)) {
      return false;
    }
    // The local case has to be settled first: a local grant has no compiled pattern, and the next
    // line dereferences it. A caller that is neither local nor has a URL is refused by both kinds
    // of grant.
    if (local) return caller.local;
    return !caller.local && caller.url != nullptr && pattern->test(*caller.url);
  }
};

namespace {

// Grants are shared between keys: the generated tables point every key at the same few grant
// lists, and each URL pattern is compiled once.
class GrantCompiler {
 public:
  Result<std::shared_ptr<const AccessPolicy::Grant>> compile(const GrantSource& source);

 private:
  // Keyed by the address of the source, not by its content, so a GrantSource must stay where it is
  // while the compiler lives. Equal sources at two addresses give two grants, which still share
  // their pattern through patterns_.
  std::map<const GrantSource*, std::shared_ptr<const AccessPolicy::Grant>> by_source_;
  std::map<std::string, std::shared_ptr<const urlpattern::UrlPattern>, std::less<>> patterns_;
};

Result<std::shared_ptr<const AccessPolicy::Grant>> GrantCompiler::compile(
    const GrantSource& source) {
  if (auto it = by_source_.find(&source); it != by_source_.end()) return it->second;
  auto grant = std::make_shared<AccessPolicy::Grant>();
  grant->local = source.local;
  grant->windows.assign(source.windows.begin(), source.windows.end());
  grant->webviews.assign(source.webviews.begin(), source.webviews.end());
  if (!source.local) {
    auto it = patterns_.find(source.url_pattern);
    if (it == patterns_.end()) {
      auto compiled = urlpattern::UrlPattern::compile_with_wildcard_defaults(source.url_pattern);
      if (!compiled) {
        return make_error("invalid URL pattern `" + std::string(source.url_pattern) +
                          "`: " + compiled.error());
      }
      auto shared = std::make_shared<const urlpattern::UrlPattern>(std::move(compiled).value());
      it = patterns_.emplace(std::string(source.url_pattern), std::move(shared)).first;
    }
    grant->pattern = it->second;
  }
  by_source_.emplace(&source, grant);
  return std::shared_ptr<const AccessPolicy::Grant>(std::move(grant));
}

}  // namespace

Result<AccessPolicy> AccessPolicy::build(std::span<const KeySource> allowed,
                                         std::span<const KeySource> denied) {
  AccessPolicy policy;
  GrantCompiler compiler;
  auto fill = [&](std::span<const KeySource> sources, Table& table) -> Result<void> {
    for (const KeySource& source : sources) {
      // The entry is made even when the source lists no grants: such a key is counted and listed
      // but admits nobody. A key that occurs twice gathers the grants of both sources.
      auto& grants = table[std::string(source.key)];
      for (const GrantSource& grant_source : source.grants) {
        auto grant = compiler.compile(grant_source);
        if (!grant) return make_error(grant.error());
        grants.push_back(std::move(grant).value());
      }
    }
    return {};
  };
  if (auto r = fill(allowed, policy.allowed_); !r) return make_error(r.error());
  if (auto r = fill(denied, policy.denied_); !r) return make_error(r.error());
  return policy;
}

AccessPolicy::AccessPolicy(AccessPolicy&&) noexcept = default;
AccessPolicy& AccessPolicy::operator=(AccessPolicy&&) noexcept = default;
AccessPolicy::~AccessPolicy() = default;

bool AccessPolicy::matches(const Table& table, std::string_view key, const Caller& caller) {
  auto it = table.find(key);
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const auto& grant) { return grant->admits(caller); });
}

bool AccessPolicy::admits_frame(std::string_view key, const Caller& caller) const {
  // A denied grant that matches wins over any allowed one. A key missing from a table matches
  // nothing there, so an unknown key is not denied but not allowed either.
  if (matches(denied_, key, caller)) return false;
  return matches(allowed_, key, caller);
}

bool AccessPolicy::admits(std::string_view key, const Caller& caller) const {
  if (!admits_frame(key, caller)) return false;
  // An ancestor is known only by its origin, so it is judged as the root page of that origin.
  return std::all_of(caller.ancestors.begin(), caller.ancestors.end(), [&](const Ancestor& a) {
    // The frame takes the caller's labels, since it sits in the same window. Without a URL it
    // carries a null pointer, and unless it is local no grant admits it.
    const Caller frame{caller.window, caller.webview, a.local, a.url ? &*a.url : nullptr, {}};
    return admits_frame(key, frame);
  });
}

bool AccessPolicy::admits_any(const Caller& caller) const {
  return std::any_of(allowed_.begin(), allowed_.end(),
                     [&](const auto& entry) { return admits(entry.first, caller); });
}

// The views point into the table's own strings, so they must not be used once the policy is gone.
// They come in the map's sorted order.
std::vector<std::string_view> AccessPolicy::keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(allowed_.size());
  for (const auto& [key, grants] : allowed_) keys.push_back(key);
  return keys;
}

std::string AccessPolicy::refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // The text from mark on did not fit, so the last "*" takes one character more and the rest
      // is tried again. With "a*bc" on "abbc" the star first takes nothing, "c" fails against the
      // second "b", and mark moves from 1 to 2, where "bc" fits.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell::policy
