#pragma once
// The window's side of downloads that need the user's yes (download_origin.h): what the window
// knows of its own downloads (its main frame's, which the engine announces as responses first)
// and the question in its notice, which names the site and the file. One question at a time:
// while one waits, every other download that would ask is dropped, so a page that starts a
// hundred gets one question; a refused or dismissed question, or one that another notice
// replaced, leaves nothing.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace shell {

class Gate;

// Keeps, on `view`, what the window's download decisions need: the run's gate and the window's
// label and start address (which judge addresses as navigation.h does), and the addresses of its
// main frame's responses that the engine makes downloads of. The gate outlives the window.
void watch_window_downloads(WebKitWebView* view, const Gate& gate, std::string label,
                            std::string start_address);

// Whether `download` may start without asking; true for a download of no watched window.
bool download_may_start(WebKitDownload* download);

// Asks in the window's notice whether the download of `name` may go on. `answer` runs once:
// true for yes; false for no, for a question closed or replaced by another notice, for a window
// that has gone, and at once, without asking, while another question waits.
void ask_about_download(WebKitDownload* download, const std::string& name,
                        std::function<void(bool)> answer);

}  // namespace shell
