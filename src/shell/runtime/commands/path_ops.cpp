#include "shell/runtime/commands/path_ops.h"

namespace shell::paths {
namespace {

// Collapses "." and ".." segments and repeated slashes. Leading ".." segments are kept only for
// relative paths; an absolute path cannot climb above its root.
std::string collapse(std::string_view path, bool keep_leading_parent) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view seg = path.substr(start, end - start);
    if (seg.empty() || seg == ".") {
      // nothing
    } else if (seg == "..") {
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (keep_leading_parent) {
        segments.push_back(seg);
      }
    } else {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('/');
    out.append(segments[i]);
  }
  return out;
}

// The last segment of `path` without trailing slashes.
std::string_view last_segment(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return {};
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string below(const std::string& base, std::string_view rest) {
  return join({base, std::string(rest)});
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::string out = collapse(path, !absolute);
  if (out.empty()) {
    if (absolute) return "/";
    return trailing ? "./" : ".";
  }
  if (trailing) out.push_back('/');
  return absolute ? "/" + out : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined += part;
  }
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(std::string_view cwd, const std::vector<std::string>& parts) {
  std::string path;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
    absolute = is_absolute(*it);
  }
  if (!absolute) {
    path = path.empty() ? std::string(cwd) : std::string(cwd) + "/" + path;
    absolute = is_absolute(cwd);
  }
  std::string out = collapse(path, !absolute);
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = p.substr(0, slash);
  // "//a" keeps its double root, as POSIX allows it to mean something of its own.
  if (dir == "/") return "//";
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) return "/";
  return std::string(dir);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string_view base = last_segment(path);
  if (!ext.empty() && base.ends_with(ext)) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string extname(std::string_view path) {
  const std::string_view base = last_segment(path);
  const std::size_t dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension; ".." is no extension either.
  if (dot == std::string_view::npos || dot == 0 || base == "..") return {};
  return std::string(base.substr(dot));
}

Result<std::string> known_directory(std::string_view name, const Places& places,
                                    std::string_view identifier) {
  const std::string id(identifier);
  auto optional = [&](const std::optional<std::string>& folder) -> Result<std::string> {
    if (!folder || folder->empty()) {
      return make_error("the " + std::string(name) + " folder is not set on this system");
    }
    return *folder;
  };
  if (name == "home") return places.home;
  if (name == "config") return places.config;
  if (name == "data" || name == "localData") return places.data;
  if (name == "cache") return places.cache;
  if (name == "temp") return places.temp;
  if (name == "font") return below(places.data, "fonts");
  if (name == "appConfig") return below(places.config, id);
  if (name == "appData" || name == "appLocalData") return below(places.data, id);
  if (name == "appCache") return below(places.cache, id);
  if (name == "appLog") return below(places.data, id + "/logs");
  if (name == "runtime") return optional(places.runtime);
  if (name == "desktop") return optional(places.desktop);
  if (name == "document") return optional(places.document);
  if (name == "download") return optional(places.download);
  if (name == "picture") return optional(places.picture);
  if (name == "audio") return optional(places.audio);
  if (name == "video") return optional(places.video);
  if (name == "public") return optional(places.public_share);
  if (name == "template") return optional(places.templates);
  return make_error("unknown directory `" + std::string(name) + "`");
}

}  // namespace shell::paths
