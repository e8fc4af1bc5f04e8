#pragma once
// Downloads that lose nothing: a file arrives in the user's XDG download folder (the home folder
// when none is set) under a name of its own, never over an existing file; it is written under a
// temporary name and renamed when complete, and a failed or cancelled download leaves nothing
// behind. A notice above the web view names the file and offers Open and Show in folder.

#include <glib-object.h>

#include <string>
#include <string_view>
#include <vector>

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
// application beside the context.
class Downloads {
 public:
  explicit Downloads(WebKitWebContext* context);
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

 private:
  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static void gone(gpointer self, GObject* download);

  WebKitWebContext* context_;  // not owned: the application's, which outlives this
  gulong handler_ = 0;
  std::vector<WebKitDownload*> under_way_;  // not owned: each leaves through forget or gone
};

}  // namespace shell
