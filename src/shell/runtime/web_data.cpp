#include "shell/runtime/web_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/app_context.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/sandbox_probe.h"
#include "shell/runtime/store_check.h"
#include "shell/runtime/texts.h"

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
// and everything below it, depth first; a folder it cannot read (mode 0000) is opened up to 0700
// first. Links are left alone. Keeps the first failure in `failure`.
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
  constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), kOpen);
  if (fd < 0 && errno == EACCES) {
    // The owner may change the mode of a folder it cannot read.
    if (::fchmodat(parent, name.c_str(), 0700, 0) != 0) return keep_first();
    fd = ::openat(parent, name.c_str(), kOpen);
  }
  if (fd < 0) return keep_first();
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
// Returns why it cannot be made.
std::optional<std::string> prepare_folder(const AppContext& app_context, WebData& data,
                                          const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    std::string reason = "cannot make the folder " + folder + ": " + os_error(errno);
    say(app_context, reason);
    return reason;
  }
  if (auto failure = make_private(folder)) {
    say(app_context, "cannot make private " + *failure);
    if (!data.not_private) data.not_private = std::move(failure);
  }
  return std::nullopt;
}

// Whether the web process sandbox can start here: a reason known at once, or a trial under way.
// WebKitGTK 2.50 runs bwrap and xdg-dbus-proxy from /usr/bin, puts the proxies' sockets in
// `$XDG_CACHE_HOME/webkitgtk`, binds the data and cache folders and, where they exist, the user's
// font and theme folders; it ends the program with a trap when any of it fails.
struct SandboxCheck {
  std::optional<std::string> refusal;
  std::unique_ptr<SandboxTrial> trial;

  // Why the sandbox cannot start, or nothing; waits for the trial.
  std::optional<std::string> result() { return trial ? trial->result() : refusal; }
};

SandboxCheck begin_sandbox_check(const WebData& data) {
  const char* bwrap = "/usr/bin/bwrap";
  const char* proxy = "/usr/bin/xdg-dbus-proxy";
  if (auto blocker = sandbox_blocker(bwrap, proxy)) return {std::move(blocker), nullptr};
  const std::string sockets = std::string(g_get_user_cache_dir()) + "/webkitgtk";
  if (g_mkdir_with_parents(sockets.c_str(), 0700) != 0) {
    return {"cannot make the folder " + sockets + ": " + os_error(errno), nullptr};
  }
  const std::string user_data = g_get_user_data_dir(), user_config = g_get_user_config_dir();
  SandboxBinds binds{
      {sockets},
      {user_data + "/fonts", user_data + "/themes", user_config + "/fontconfig",
       user_config + "/gtk-3.0", std::string(g_get_user_cache_dir()) + "/fontconfig"}};
  if (!data.not_kept) {
    binds.read_write.insert(binds.read_write.end(), {data.folders.data, data.folders.cache});
  }
  return {std::nullopt, std::make_unique<SandboxTrial>(bwrap, proxy, binds)};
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
  for (const std::string& folder : {made.folders.data, made.folders.cache}) {
    if (auto failure = prepare_folder(app_context, made, folder); failure && !made.not_kept) {
      made.not_kept = std::move(failure);
    }
  }
  // Without it the engine binds nothing for GStreamer, which then keeps no list of its plugins:
  // slower starts of media, nothing worse.
  GCharPtr registry(g_path_get_dirname(media_registry_file(made.folders.cache).c_str()));
  (void)g_mkdir_with_parents(registry.get(), 0700);

  // The trial of the sandbox runs while the engine's context is made, which takes longer.
  SandboxCheck sandbox = begin_sandbox_check(made);

  const PrivateUmask private_files;
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (made.not_kept) {
    // Pages still work, logins included, for as long as the program runs.
    manager.reset(webkit_website_data_manager_new_ephemeral());
    say(app_context, "website data is kept in memory only: " + *made.not_kept);
  } else {
    // The engine says nothing when it cannot write its stores: cookies and IndexedDB are then
    // silently not kept.
    if ((made.unsaved = unsaved_reason(made.folders.data))) {
      say(app_context, "website data cannot be saved: " + *made.unsaved);
    }
    manager.reset(webkit_website_data_manager_new("base-data-directory", made.folders.data.c_str(),
                                                  "base-cache-directory",
                                                  made.folders.cache.c_str(), nullptr));
    // Without a persistent store the engine keeps cookies in memory only. The SQLite store keeps
    // cookies with an expiry; session cookies still end with the process. One that SQLite cannot
    // read would keep the engine in memory for good: it is set aside for a fresh one.
    const std::string cookies = made.folders.data + "/cookies.sqlite";
    // The engine's IndexedDB databases are not recovered by the engine either.
    made.reset = repair_store(cookies);
    if (auto databases =
            repair_stores_below(made.folders.data + "/databases/indexeddb", "IndexedDB.sqlite3")) {
      made.reset = made.reset ? *made.reset + "; " + *databases : *databases;
    }
    if (made.reset) say(app_context, "website data reset: " + *made.reset);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  made.context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));

  // The sandbox must be chosen before the first web process starts. Where it cannot start the
  // web process could not start either, so the page is shown unsandboxed and the user is told
  // why.
  made.sandbox_off = sandbox.result();
  if (made.sandbox_off) {
    say(app_context, "web pages run without the sandbox: " + *made.sandbox_off);
  } else {
    webkit_web_context_set_sandbox_enabled(made.context.get(), TRUE);
  }
  return made;
}

std::string media_registry_file(const std::string& cache) {
  return cache + "/gstreamer-1.0/registry.bin";
}

void keep_media_registry_private(std::string_view identifier) {
  // The folder is made with the others (open_web_data), after an old one has moved in.
  g_setenv("GST_REGISTRY", media_registry_file(data_folders(identifier).cache).c_str(), TRUE);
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

std::optional<std::string> unsaved_reason(const std::string& folder) {
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + os_error(errno);
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) == 0) {
    const unsigned long long free_bytes =
        static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    if (free_bytes < kLeastFreeBytes) {
      return folder + ": the disk is full (" + std::to_string(free_bytes / 1024) + " KiB free)";
    }
  }
  return std::nullopt;
}

std::string web_data_notice(const WebData& data, UiLanguage language) {
  std::string text;
  auto add = [&](UiText pattern, const std::optional<std::string>& reason) {
    if (!reason) return;
    GCharPtr line(g_strdup_printf(ui_text(pattern, language).c_str(), reason->c_str()));
    if (!text.empty()) text += "\n";
    text += line.get();
  };
  add(UiText::SandboxOff, data.sandbox_off);
  add(UiText::DataNotKept, data.not_kept);
  add(UiText::DataReset, data.reset);
  add(UiText::DataUnsaved, data.unsaved);
  add(UiText::DataNotPrivate, data.not_private);
  return text;
}

mode_t user_umask() { return initial_umask(); }

PrivateUmask::PrivateUmask() : saved_((initial_umask(), ::umask(077))) {}
PrivateUmask::~PrivateUmask() { ::umask(saved_); }

}  // namespace shell
