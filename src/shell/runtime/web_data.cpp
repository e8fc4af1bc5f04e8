#include "shell/runtime/web_data.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/result.h"
#include "shell/runtime/app_context.h"
#include "shell/runtime/downloads.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/permissions.h"
#include "shell/runtime/ui_language.h"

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

// nftw reports through a plain function; the first failure of one walk is kept here (the walk
// runs on the main thread only).
std::optional<std::string>* walk_failure = nullptr;

int tighten(const char* path, const struct stat* status, int kind, struct FTW*) {
  mode_t wanted;
  if (kind == FTW_D || kind == FTW_DP) {
    wanted = 0700;
  } else if (kind == FTW_F) {
    wanted = status->st_mode & 07700 & ~S_ISUID & ~S_ISGID;
  } else {
    return 0;  // links and what cannot be read are left alone
  }
  if ((status->st_mode & 07777) != wanted && ::chmod(path, wanted) != 0 && !*walk_failure) {
    *walk_failure = std::string(path) + ": " + os_error(errno);
  }
  return 0;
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

WebData* make_web_data(const AppContext& app_context) {
  auto* data = new WebData;
  data->folders = data_folders(app_context.identity.identifier);

  // The engine kept its data under the program's name until the runtime gave it folders of the
  // identifier's: what a user stored there moves along once.
  if (const char* program = g_get_prgname();
      program && *program && std::string_view(program) != app_context.identity.identifier) {
    const DataFolders old{std::string(g_get_user_data_dir()) + "/" + program,
                          std::string(g_get_user_cache_dir()) + "/" + program};
    for (const auto& [from, to] :
         {std::pair{old.data, data->folders.data}, std::pair{old.cache, data->folders.cache}}) {
      if (auto moved = migrate_folder(from, to)) say(app_context, *moved);
    }
  }
  prepare_folder(app_context, data->folders.data);
  prepare_folder(app_context, data->folders.cache);

  const PrivateUmask private_files;
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data->folders.data.c_str(), "base-cache-directory",
      data->folders.cache.c_str(), nullptr));
  data->context = webkit_web_context_new_with_website_data_manager(manager.get());
  // Without a persistent store the engine keeps cookies in memory only. The SQLite store keeps
  // cookies with an expiry; session cookies still end with the process.
  const std::string cookies = data->folders.data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // The sandbox must be chosen before the first web process starts. WebKitGTK 2.50 runs bwrap and
  // xdg-dbus-proxy from /usr/bin; where one is missing the web process could not start at all, so
  // the page is shown unsandboxed and the user is told why.
  data->sandbox_off = sandbox_blocker("/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy");
  if (data->sandbox_off) {
    say(app_context, "web pages run without the sandbox: " + *data->sandbox_off);
  } else {
    webkit_web_context_set_sandbox_enabled(data->context, TRUE);
  }
  handle_downloads(data->context);
  return data;
}

}  // namespace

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
  walk_failure = &failure;
  if (::nftw(root.c_str(), tighten, 16, FTW_PHYS) != 0 && !failure) {
    failure = root + ": " + os_error(errno);
  }
  walk_failure = nullptr;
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

void prepare_view(WebKitWebView* view, const AppContext& app_context, const std::string& window) {
  answer_permissions(view, app_context, window);
  const WebData& data = web_data(app_context);
  if (!data.sandbox_off) return;
  const char* pattern = ui_language() == UiLanguage::Persian
                            ? "صفحه‌ها بدون محیط ایزولهٔ امن (sandbox) اجرا می‌شوند: "
                              "%s"
                            : "Web pages run without their protective sandbox: %s";
  GCharPtr text(g_strdup_printf(pattern, data.sandbox_off->c_str()));
  show_notice(GTK_WIDGET(view), text.get(), NoticeKind::Warning);
}

const WebData& web_data(const AppContext& app_context) {
  static const WebData* data = make_web_data(app_context);
  return *data;
}

}  // namespace shell
