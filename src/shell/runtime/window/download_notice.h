#pragma once
// The rows of a window's downloads in its notice (notice.h), newest first: each names its file;
// while it runs, what has arrived (of how much, and the time left, when the size is known), a bar
// and Cancel; once ended, "Downloaded" with Open and Show in folder, why it failed, or that it was
// cancelled. The rows of ended downloads go with the notice (closed, or replaced by another of the
// window's notices) and when the page goes on to a new document; running ones stay, and show
// again with the next download that starts or ends.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace shell {

struct DownloadRow;

// A new running row for `name` over `view`; `cancel` is what Cancel does. The row lives as long as
// the view or the caller keeps it, whichever is longer; once the view has gone, the calls below
// change the row and show nothing.
std::shared_ptr<DownloadRow> add_download_row(GtkWidget* view, const std::string& name,
                                              std::function<void()> cancel);

// What has arrived of `total` bytes (0: unknown) after `seconds`; redrawn a few times a second.
void update_download_row(DownloadRow& row, std::uint64_t received, std::uint64_t total,
                         double seconds);

// The end of the row's download: complete at `path`, failed for `reason`, or cancelled.
void download_row_finished(DownloadRow& row, const std::string& path);
void download_row_failed(DownloadRow& row, const std::string& reason);
void download_row_cancelled(DownloadRow& row);

// The page of `view` went on to a new document: the rows of ended downloads concern it no more.
void forget_ended_downloads(GtkWidget* view);

}  // namespace shell
