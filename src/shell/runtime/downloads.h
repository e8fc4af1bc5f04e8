#pragma once
// Downloads that lose nothing: a file arrives in the user's XDG download folder (the home folder
// when none is set) under a name of its own, never over an existing file; it is written under a
// temporary name and renamed when complete, and a failed or cancelled download leaves nothing
// behind, also when the engine's network process dies under it; the temporaries of a run that
// was killed are removed at the next start. A notice above the web view names the file and
// offers Open and Show in folder, or says why the download failed.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/runtime/download_record.h"
#include "shell/runtime/process_end_watch.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;

namespace shell {

// The base name a download may have, from the name the page or server suggested: no folders, no
// control characters, no leading dots or spaces, valid UTF-8, at most 200 bytes; "download" when
// nothing is left.
std::string safe_download_name(std::string_view suggested);

// `name` when no entry of that name is in `folder`, otherwise the first free "stem (N).ext".
std::string free_download_name(const std::string& folder, const std::string& name);

// The folder downloads go to: the XDG download folder, or the home folder when none is set.
std::string download_folder();

// Moves the complete file `from` to `folder`/`name`, or to the next free name when that one is
// taken meanwhile; never replaces an entry. Returns the path it took, or the reason it failed.
struct Placed {
  std::string path;
  std::string error;  // empty on success
};
Placed place_download(const std::string& from, const std::string& folder, const std::string& name);

// Every download of one web context, handled as above while this lives; held by the
// application beside the context. Its temporaries under way are recorded in the file
// `record_path` (none when empty), for a later start.
class Downloads {
 public:
  Downloads(WebKitWebContext* context, const std::string& record_path);
  // Abandons the downloads still under way.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Whether a download is still under way, so that closing would cancel it.
  bool under_way() const { return !under_way_.empty(); }
  // Cancels the downloads still under way and removes what they wrote; the application ends.
  void abandon();
  // A download that has ended (or gone) is no longer under way.
  void forget(WebKitDownload* download);
  // Calls `done` once, from the main loop, when the last download under way has ended; only
  // while one is under way.
  void when_all_end(std::function<void()> done);
  // Where the share done of each download of known size goes while it runs (the desktop's dock),
  // and its end: `fraction` from 0 to 1, or none once the download has ended.
  using ProgressReport = std::function<void(std::string_view task, std::optional<double> fraction)>;
  void report_progress(ProgressReport report) { report_ = std::move(report); }
  void report(std::string_view task, std::optional<double> fraction) const {
    if (report_) report_(task, fraction);
  }
  // A name for a new download's task, apart from every other of this run.
  std::string next_task() { return "download-" + std::to_string(++tasks_); }
  // Removes the temporaries that earlier runs recorded and left; returns their paths.
  std::vector<std::string> sweep_left_temporaries();
  TemporariesRecord& record() { return record_; }

 private:
  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static void gone(gpointer self, GObject* download);
  void tell_if_all_ended();
  void watch_network_process();
  void network_process_ended();

  WebKitWebContext* context_;  // not owned: the application's, which outlives this
  gulong handler_ = 0;
  std::vector<WebKitDownload*> under_way_;  // not owned: each leaves through forget or gone
  // The network process the downloads run in: WebKitGTK 2.50 does not tell them of its death.
  std::unique_ptr<ProcessEndWatch> network_;
  TemporariesRecord record_;
  std::vector<std::function<void()>> when_done_;  // for the moment none is under way any more
  ProgressReport report_;
  unsigned tasks_ = 0;
};

}  // namespace shell
