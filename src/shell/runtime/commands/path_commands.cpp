// The path group: well-known directories from the XDG base-directory conventions and the
// application identifier, and path operations on plain strings.

#include <glib.h>

#include <nlohmann/json.hpp>

#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"
#include "shell/runtime/commands/path_ops.h"

namespace shell {
namespace {

using nlohmann::json;

std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  return dir ? std::optional<std::string>(dir) : std::nullopt;
}

paths::Places desktop_places() {
  paths::Places p;
  p.home = g_get_home_dir();
  p.config = g_get_user_config_dir();
  p.data = g_get_user_data_dir();
  p.cache = g_get_user_cache_dir();
  p.temp = g_get_tmp_dir();
  // GLib falls back to the cache folder when XDG_RUNTIME_DIR is unset; the base-directory rules
  // say there is no runtime folder then.
  if (g_getenv("XDG_RUNTIME_DIR")) p.runtime = g_get_user_runtime_dir();
  p.desktop = special(G_USER_DIRECTORY_DESKTOP);
  p.document = special(G_USER_DIRECTORY_DOCUMENTS);
  p.download = special(G_USER_DIRECTORY_DOWNLOAD);
  p.picture = special(G_USER_DIRECTORY_PICTURES);
  p.audio = special(G_USER_DIRECTORY_MUSIC);
  p.video = special(G_USER_DIRECTORY_VIDEOS);
  p.public_share = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  p.templates = special(G_USER_DIRECTORY_TEMPLATES);
  return p;
}

std::string current_dir() {
  GCharPtr dir(g_get_current_dir());
  return dir ? dir.get() : "/";
}

}  // namespace

bool run_path_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  const std::string_view cmd = c.call.command;
  const ArgRecord& a = c.call.args;
  json result;
  if (name == "resolve_directory") {
    auto directory = args::required_string(a, cmd, "directory");
    if (!directory) return c.fail(directory.error());
    auto path = args::optional_string(a, cmd, "path");
    if (!path) return c.fail(path.error());
    auto base = paths::known_directory(*directory, desktop_places(),
                                       c.app.app_context().identity.identifier);
    if (!base) return c.fail(base.error());
    result = *path ? paths::resolve(*base, {**path}) : *base;
  } else if (name == "resolve" || name == "join") {
    if (auto record = args::named_record(a, cmd, "paths"); !record) return c.fail(record.error());
    auto parts = args::string_list(a, cmd, "paths");
    if (!parts) return c.fail(parts.error());
    result = name == "join" ? paths::join(*parts) : paths::resolve(current_dir(), *parts);
  } else if (name == "normalize" || name == "dirname" || name == "extname" || name == "basename" ||
             name == "is_absolute") {
    auto path = args::required_string(a, cmd, "path");
    if (!path) return c.fail(path.error());
    if (name == "normalize") {
      result = paths::normalize(*path);
    } else if (name == "dirname") {
      result = paths::dirname(*path);
    } else if (name == "extname") {
      result = paths::extname(*path);
    } else if (name == "is_absolute") {
      result = paths::is_absolute(*path);
    } else {
      auto ext = args::optional_string(a, cmd, "ext");
      if (!ext) return c.fail(ext.error());
      result = paths::basename(*path, ext->value_or(""));
    }
  } else {
    return false;
  }
  c.out().resolve(result.dump());
  return true;
}

}  // namespace shell
