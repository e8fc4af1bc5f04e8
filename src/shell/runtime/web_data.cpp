#include "shell/runtime/web_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/app_context.h"
#include "shell/runtime/gobject_ptr.h"

namespace shell {
namespace {

// The umask at the first look, before any PrivateUmask changed it.
mode_t initial_umask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(077);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Tightens `name` in the folder `parent` (or the path `name` itself when `parent` is AT_FDCWD),
// and, for a folder it can read, everything below it, depth first. Links and what cannot be read
// are left alone. Keeps the first failure in `failure`.
void tighten(int parent, const std::string& name, const std::string& path,
             std::optional<std::string>& failure) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  const auto keep_first = [&] {
    if (!failure) failure = path + ": " + os_error(errno);
  };
  if (S_ISLNK(status.st_mode)) return;
  if (!S_ISDIR(status.st_mode)) {  // files, and the pipes and sockets among them
    const mode_t wanted = status.st_mode & 07700 & ~S_ISUID & ~S_ISGID;
    if ((status.st_mode & 07777) != wanted && ::fchmodat(parent, name.c_str(), wanted, 0) != 0)
      keep_first();
    return;
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;  // a folder it cannot read is left as it is
  if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) keep_first();
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view child = entry->d_name;
    if (child != "." && child != "..") names.emplace_back(child);
  }
  for (const std::string& child : names)
    tighten(::dirfd(folder), child, path + "/" + child, failure);
  ::closedir(folder);
}

void say(const AppContext& app_context, const std::string& text) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(app_context.identity.product_name.size()),
               app_context.identity.product_name.data(), text.c_str());
}

// A private folder of the engine: made 0700 when missing, tightened when it was there already.
void prepare_folder(const AppContext& app_context, const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    say(app_context, "cannot make the folder " + folder + ": " + os_error(errno));
    return;
  }
  if (auto failure = make_private(folder)) say(app_context, "cannot make private " + *failure);
}

}  // namespace

WebData open_web_data(const AppContext& app_context) {
  WebData made;
  made.folders = data_folders(app_context.identity.identifier);

  // The engine kept its data under the program's name until the runtime gave it folders of the
  // identifier's: what a user stored there moves along once.
  if (const char* program = g_get_prgname();
      program && *program && std::string_view(program) != app_context.identity.identifier) {
    const DataFolders old{std::string(g_get_user_data_dir()) + "/" + program,
                          std::string(g_get_user_cache_dir()) + "/" + program};
    for (const auto& [from, to] :
         {std::pair{old.data, made.folders.data}, std::pair{old.cache, made.folders.cache}}) {
      if (auto moved = migrate_folder(from, to)) say(app_context, *moved);
    }
  }
  prepare_folder(app_context, made.folders.data);
  prepare_folder(app_context, made.folders.cache);

  const PrivateUmask private_files;
  GObjectPtr<WebKitWebsiteDataManager> manager(
      webkit_website_data_manager_new("base-data-directory", made.folders.data.c_str(),
                                      "base-cache-directory", made.folders.cache.c_str(), nullptr));
  made.context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  // Without a persistent store the engine keeps cookies in memory only. The SQLite store keeps
  // cookies with an expiry; session cookies still end with the process.
  const std::string cookies = made.folders.data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // The sandbox must be chosen before the first web process starts. WebKitGTK 2.50 runs bwrap and
  // xdg-dbus-proxy from /usr/bin; where one is missing the web process could not start at all, so
  // the page is shown unsandboxed and the user is told why.
  made.sandbox_off = sandbox_blocker("/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy");
  if (made.sandbox_off) {
    say(app_context, "web pages run without the sandbox: " + *made.sandbox_off);
  } else {
    webkit_web_context_set_sandbox_enabled(made.context.get(), TRUE);
  }
  return made;
}

DataFolders data_folders(std::string_view identifier) {
  const std::string name(identifier);
  return {std::string(g_get_user_data_dir()) + "/" + name,
          std::string(g_get_user_cache_dir()) + "/" + name};
}

std::optional<std::string> migrate_folder(const std::string& old_path,
                                          const std::string& new_path) {
  struct stat status {};
  if (::lstat(old_path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  if (::lstat(new_path.c_str(), &status) == 0 || errno != ENOENT) return std::nullopt;
  GCharPtr parent(g_path_get_dirname(new_path.c_str()));
  if (g_mkdir_with_parents(parent.get(), 0700) != 0 ||
      ::rename(old_path.c_str(), new_path.c_str()) != 0) {
    return "cannot move the web data of " + old_path + " to " + new_path + ": " + os_error(errno);
  }
  return "moved the web data of " + old_path + " to " + new_path;
}

std::optional<std::string> make_private(const std::string& root) {
  std::optional<std::string> failure;
  struct stat status {};
  if (::lstat(root.c_str(), &status) != 0) return root + ": " + os_error(errno);
  tighten(AT_FDCWD, root, root, failure);
  return failure;
}

std::optional<std::string> sandbox_blocker(const char* bwrap, const char* dbus_proxy) {
  struct Need {
    const char* path;
    const char* package;
  };
  std::string missing;
  for (const Need& need : {Need{bwrap, "bubblewrap"}, Need{dbus_proxy, "xdg-dbus-proxy"}}) {
    if (::access(need.path, X_OK) == 0) continue;
    if (!missing.empty()) missing += " and ";
    missing += std::string(need.path) + " (package " + need.package + ")";
  }
  if (missing.empty()) return std::nullopt;
  return missing + (missing.find(" and ") == std::string::npos ? " is" : " are") + " not installed";
}

mode_t user_umask() { return initial_umask(); }

PrivateUmask::PrivateUmask() : saved_((initial_umask(), ::umask(077))) {}
PrivateUmask::~PrivateUmask() { ::umask(saved_); }

}  // namespace shell
