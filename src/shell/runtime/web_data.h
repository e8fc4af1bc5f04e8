#pragma once
// Where the web engine keeps a user's website data (cookies, local storage, IndexedDB, HSTS, the
// cache) and how: one web context per process with a persistent store under the XDG data and
// cache folders named after the application's identifier, cookies in SQLite, folders 0700 and no
// stored file readable by others, and the web process's bubblewrap sandbox on. Each run of the
// application makes its own and lets it go at its end.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/ui_language.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

struct AppContext;

struct DataFolders {
  std::string data;   // $XDG_DATA_HOME/<identifier>
  std::string cache;  // $XDG_CACHE_HOME/<identifier>
};

// The folders for `identifier` under the user's XDG data and cache folders.
DataFolders data_folders(std::string_view identifier);

// Moves `old_path` to `new_path` once: only when the old folder exists and the new one does not.
// Returns what happened in words for the one line on standard error, or nothing when there was
// nothing to do.
std::optional<std::string> migrate_folder(const std::string& old_path, const std::string& new_path);

// Why the engine cannot save website data in `folder`: it cannot be written (read-only file
// system, another owner's folder) or its disk has less than kLeastFreeBytes free. Nothing when
// it can.
inline constexpr unsigned long long kLeastFreeBytes = 1024 * 1024;
std::optional<std::string> unsaved_reason(const std::string& folder);

// Makes `root` and every folder below it 0700 and takes the group and other bits off every file.
// Links are neither followed nor changed; a folder that cannot be read (mode 0000) is opened up
// and walked too. Returns the first failure, if any.
std::optional<std::string> make_private(const std::string& root);

// The file where GStreamer keeps its list of plugins, in a folder of its own inside the
// application's cache folder (`cache`), which open_web_data makes 0700. WebKitGTK 2.50 binds the
// folder of that file read-write into the web process's sandbox, and with GStreamer's default
// file ($XDG_CACHE_HOME/gstreamer-1.0/…) that is the user's whole cache folder, every program's
// caches with it.
std::string media_registry_file(const std::string& cache);

// Points GStreamer's list of plugins (GST_REGISTRY, which the engine and the web process read)
// at media_registry_file for `identifier`, so that the sandbox binds only that folder of the
// user's cache. Called before the toolkit starts any thread, since it changes the environment.
void keep_media_registry_private(std::string_view identifier);

// The umask the process had before the runtime tightened it for the web engine's processes;
// files made for the user outside the engine's folders (downloads) get their modes from it.
mode_t user_umask();

// Keeps the umask at 077 while it lives, so that the web engine's helper processes started
// meanwhile inherit it, and restores the previous one after.
class PrivateUmask {
 public:
  PrivateUmask();
  ~PrivateUmask();
  PrivateUmask(const PrivateUmask&) = delete;
  PrivateUmask& operator=(const PrivateUmask&) = delete;

 private:
  mode_t saved_;
};

struct WebData {
  GObjectPtr<WebKitWebContext> context;
  DataFolders folders;
  // Set when the sandbox could not be turned on: the reason, in plain words.
  std::optional<std::string> sandbox_off;
  // Set when what pages store now is not kept after the program ends (a data or cache folder
  // that cannot be made, so the engine keeps website data in memory): the reason.
  std::optional<std::string> not_kept;
  // Set when a store of the website data could not be read and was set aside for a fresh one:
  // what was kept where.
  std::optional<std::string> reset;
  // Set when the data folder takes no writes (read-only, not writable, full): why.
  std::optional<std::string> unsaved;
  // Set when the data or cache folder could not be made private: the first path and why.
  std::optional<std::string> not_private;
};

// The web context of one run of the application, made from `app_context`'s identifier; held by
// the application and gone with it. GTK must be initialised.
WebData open_web_data(const AppContext& app_context);

// What the window says of the run's website data and sandbox, one fact a line in `language`;
// empty when all is well.
std::string web_data_notice(const WebData& data, UiLanguage language);

}  // namespace shell
