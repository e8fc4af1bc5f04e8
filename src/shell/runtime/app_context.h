#pragma once
// The application context: the read-only record the runtime is started with. Its source is
// generated at build time; `build_app_context` turns it into the running form (the access policy's
// patterns compiled) on a thread of its own with an 8 MiB stack.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "shell/policy/access_policy.h"
#include "shell/result.h"

namespace shell::assets {
class AssetTable;
struct Icon;
}  // namespace shell::assets

namespace shell {

struct Identity {
  std::string_view product_name;  // "Fomel-wealth"
  std::string_view version;       // "1.0.0", a semantic version
  std::string_view identifier;    // reverse-domain form
};

struct PageSettings {
  bool page_api_global = true;    // put __DESKTOP_SHELL__ into every document
  bool freeze_prototype = false;  // freeze Object.prototype in every document
};

// What the build generates.
struct AppContextSource {
  Identity identity;
  PageSettings page;
  std::span<const policy::KeySource> allowed;
  std::span<const policy::KeySource> denied;
  const assets::AssetTable& (*assets)();
  const assets::Icon& (*window_icon)();
};

struct AppContext {
  Identity identity;
  PageSettings page;
  std::string_view page_api_script;  // empty when the page API global is off
  std::shared_ptr<const policy::AccessPolicy> policy;
  const assets::AssetTable* assets = nullptr;
  const assets::Icon* window_icon = nullptr;
};

// Builds the context from its source on a dedicated thread with an 8 MiB stack and waits for it.
Result<std::shared_ptr<const AppContext>> build_app_context(const AppContextSource& source);

}  // namespace shell
