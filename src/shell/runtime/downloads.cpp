#include "shell/runtime/downloads.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/process_end_watch.h"
#include "shell/runtime/window/download_question.h"
#include "shell/runtime/texts.h"
#include "shell/runtime/ui_language.h"
#include "shell/runtime/download_progress.h"
#include "shell/runtime/web_data.h"
#include "shell/runtime/window/download_notice.h"

namespace shell {
namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// What a download needs from decision to end.
struct Transfer {
  Downloads* owner = nullptr;  // the application's, which abandons the transfer before it goes
  std::string folder;
  std::string name;       // the safe name the user will see
  std::string temporary;  // where the engine writes
  bool failed = false;
  bool ended = false;  // finished, failed or cancelled: the engine is done with `temporary`
  std::string error;
  bool cancelled = false;  // by the user, with the row's Cancel
  GtkWidget* view = nullptr;  // weak: cleared when the view goes
  std::shared_ptr<DownloadRow> row;  // its row in the window's notice, once it has a file
  std::string task;                  // its name on the dock's bar (Downloads::report)
  bool reported = false;             // the dock has a share of it
};

// The download is over for the dock, done, failed or gone.
void end_report(Transfer& transfer) {
  if (!transfer.reported) return;
  transfer.reported = false;
  transfer.owner->report(transfer.task, std::nullopt);
}

Transfer* transfer_of(WebKitDownload* download) {
  return static_cast<Transfer*>(g_object_get_data(G_OBJECT(download), "shell-transfer"));
}

// What a download wrote goes: the temporary and the engine's own file beside it (the network
// process writes to the destination's name with ".wkdownload" added while the transfer lasts).
void remove_temporaries(Transfer& transfer) {
  if (transfer.temporary.empty()) return;
  (void)::unlink(transfer.temporary.c_str());
  (void)::unlink((transfer.temporary + ".wkdownload").c_str());
  transfer.owner->record().remove(transfer.temporary);
}

// Gives the download its hidden temporary file in the download folder.
void choose_destination(WebKitDownload* download, Transfer* transfer) {
  // The engine writes a hidden file of its own beside the final one. WebKitGTK 2.50 deletes its
  // destination when the download fails, also when the file was there before: the temporary
  // name must be one that no file has.
  for (int attempt = 0; attempt < 100; ++attempt) {
    GCharPtr suffix(g_strdup_printf("%08x", g_random_int()));
    std::string candidate = transfer->folder + "/." + transfer->name + "." + suffix.get() + ".part";
    if (!exists(candidate)) {
      transfer->temporary = std::move(candidate);
      break;
    }
  }
  if (transfer->temporary.empty() || g_mkdir_with_parents(transfer->folder.c_str(), 0777) != 0) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, transfer->temporary.c_str());
  transfer->owner->record().add(transfer->temporary);
  // The download is under way under its name: the window's notice shows it, with Cancel, which
  // holds the download weakly: a row may outlast it.
  std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), download);
  transfer->row = add_download_row(transfer->view, transfer->name, [weak] {
    GObjectPtr<GObject> held(static_cast<GObject*>(g_weak_ref_get(weak.get())));
    if (held) webkit_download_cancel(WEBKIT_DOWNLOAD(held.get()));
  });
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  transfer->folder = download_folder();
  transfer->name = safe_download_name(suggested ? suggested : "");
  if (download_may_start(download)) {
    choose_destination(download, transfer);
    return TRUE;
  }
  // Not the window's own pages: the download waits, with no file, for the user's yes, which
  // the engine allows to come later (WebKitGTK 2.40 and later); no or no answer cancels it and
  // leaves nothing.
  const std::shared_ptr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)),
                                             [](WebKitDownload* d) { g_object_unref(d); });
  ask_about_download(download, transfer->name, [held, transfer](bool yes) {
    if (transfer->ended) return;
    if (yes) {
      choose_destination(held.get(), transfer);
    } else {
      webkit_download_cancel(held.get());
    }
  });
  return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  if (!transfer->row) return;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 received = webkit_download_get_received_data_length(download);
  const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  update_download_row(*transfer->row, received, total, webkit_download_get_elapsed_time(download));
  // Only a download of known size has a share to show beside the others.
  if (const double fraction = progress_fraction(received, total); fraction >= 0) {
    transfer->reported = true;
    transfer->owner->report(transfer->task, fraction);
  }
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  transfer->failed = true;
  transfer->error = error ? error->message : "";
  transfer->cancelled = error && error->domain == WEBKIT_DOWNLOAD_ERROR &&
                        error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER;
}

// WebKitGTK 2.50 reports a download whose connection closed before the promised Content-Length as
// finished; the file is then cut short. Only a body sent as is can be measured against it: the
// received length of a compressed one counts the bytes decompressed. A chunked body cut inside a
// chunk fails by itself; one cut right after a whole chunk is no failure to libsoup 3.2, and
// nothing the engine reports of it differs from a complete download (README, "Website data and
// downloads").
std::optional<std::string> cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return std::nullopt;
  const guint64 promised = webkit_uri_response_get_content_length(response);
  const guint64 received = webkit_download_get_received_data_length(download);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (promised == 0 || received >= promised ||
      (encoding && g_ascii_strcasecmp(encoding, "identity"))) {
    return std::nullopt;
  }
  return "the connection ended after " + std::to_string(received) + " of " +
         std::to_string(promised) + " bytes";
}

// The download failed: nothing of it stays, and the window says why.
void fail(Transfer& transfer, const std::string& reason) {
  // Whatever arrived of it goes: a partial file is no file the user asked for.
  remove_temporaries(transfer);
  end_report(transfer);
  if (!transfer.row) return;
  if (transfer.cancelled) {
    download_row_cancelled(*transfer.row);
  } else {
    download_row_failed(*transfer.row, reason);
  }
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  transfer->ended = true;
  end_report(*transfer);
  transfer->owner->forget(download);
  if (transfer->temporary.empty()) return;
  if (!transfer->failed) {
    if (auto reason = cut_short(download)) {
      transfer->failed = true;
      transfer->error = *reason;
    }
  }
  if (transfer->failed) return fail(*transfer, transfer->error);
  const Placed placed = place_download(transfer->temporary, transfer->folder, transfer->name);
  transfer->owner->record().remove(transfer->temporary);
  if (!placed.error.empty()) return fail(*transfer, placed.error);
  // The engine's processes write under a private umask; the finished file gets the user's.
  (void)::chmod(placed.path.c_str(), 0666 & ~user_umask());
  if (transfer->row) download_row_finished(*transfer->row, placed.path);
}

// The reason a download failed whose network process died.
std::string network_ended() { return ui_text(UiText::NetworkProcessEnded, ui_language()); }

}  // namespace

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* owner = static_cast<Downloads*>(self);
  auto* transfer = new Transfer;
  transfer->owner = owner;
  transfer->task = owner->next_task();
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    transfer->view = GTK_WIDGET(view);
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&transfer->view));
  }
  g_object_set_data_full(G_OBJECT(download), "shell-transfer", transfer, [](gpointer data) {
    auto* t = static_cast<Transfer*>(data);
    // The engine let go of a download that had not ended: its network process died under it
    // (WebKitGTK 2.50 then drops the download without "failed" or "finished").
    if (!t->ended) {
      t->ended = true;
      fail(*t, network_ended());
    }
    if (t->view)
      g_object_remove_weak_pointer(G_OBJECT(t->view), reinterpret_cast<gpointer*>(&t->view));
    delete t;
  });
  owner->under_way_.push_back(download);
  g_object_weak_ref(G_OBJECT(download), gone, owner);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), transfer);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), transfer);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), transfer);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), transfer);
  owner->watch_network_process();
}

void Downloads::gone(gpointer self, GObject* download) {
  auto* owner = static_cast<Downloads*>(self);
  std::erase(owner->under_way_, WEBKIT_DOWNLOAD(download));
  owner->tell_if_all_ended();
}

void Downloads::forget(WebKitDownload* download) {
  if (std::erase(under_way_, download) > 0) g_object_weak_unref(G_OBJECT(download), gone, this);
  tell_if_all_ended();
}

// When the last download has ended, those who waited for it are told from the main loop: this
// may run while the engine finalizes the download.
void Downloads::tell_if_all_ended() {
  if (!under_way_.empty() || when_done_.empty()) return;
  using Waiting = std::vector<std::function<void()>>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        for (auto& done : *static_cast<Waiting*>(data)) done();
        return G_SOURCE_REMOVE;
      },
      new Waiting(std::exchange(when_done_, {})),
      [](gpointer data) { delete static_cast<Waiting*>(data); });
}

void Downloads::when_all_end(std::function<void()> done) { when_done_.push_back(std::move(done)); }

// Watches the network process that runs the downloads, a new one when the engine replaced it.
void Downloads::watch_network_process() {
  const std::optional<pid_t> pid = find_child(kNetworkProcessName);
  if (!pid || (network_ && network_->pid() == *pid)) return;
  network_ = std::make_unique<ProcessEndWatch>(*pid, [this] { network_process_ended(); });
}

// The network process ended: WebKitGTK 2.50 leaves its downloads as they were, with neither
// "failed" nor "finished", until it lets go of them (above); each is a failure here, whichever
// comes first.
void Downloads::network_process_ended() {
  network_.reset();
  const std::vector<WebKitDownload*> left = under_way_;
  for (WebKitDownload* download : left) {
    Transfer* transfer = transfer_of(download);
    if (transfer && !transfer->ended) {
      transfer->ended = true;
      g_signal_handlers_disconnect_by_data(download, transfer);
      fail(*transfer, network_ended());
    }
    forget(download);
  }
}

namespace {

// The start of the UTF-8 character that holds byte `at`.
std::size_t utf8_boundary(const std::string& text, std::size_t at) {
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  GCharPtr valid(g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size())));
  std::string name(valid.get());
  // Only the last part of a path: a page chooses no folder.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  std::string clean;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    clean += c;
  }
  // No hidden files and no names that stand for a folder.
  const auto first = clean.find_first_not_of(". ");
  clean.erase(0, first == std::string::npos ? clean.size() : first);
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  // Room for " (NNN)" and the temporary name's additions within the file system's 255 bytes.
  constexpr std::size_t kMax = 200;
  if (clean.size() > kMax) {
    const auto dot = clean.rfind('.');
    const std::string ext =
        dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : std::string();
    clean = clean.substr(0, utf8_boundary(clean, kMax - ext.size())) + ext;
  }
  return clean.empty() ? "download" : clean;
}

std::string free_download_name(const std::string& folder, const std::string& name) {
  if (!exists(folder + "/" + name)) return name;
  // "report.csv" → "report (1).csv"; a name without an extension gets the number at its end.
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  for (unsigned n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!exists(folder + "/" + candidate)) return candidate;
  }
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder && *folder ? folder : g_get_home_dir();
}

Placed place_download(const std::string& from, const std::string& folder, const std::string& name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string to = folder + "/" + free_download_name(folder, name);
    // The name is checked and taken in one step: a file that appeared meanwhile is never
    // replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return {to, {}};
    }
    if (errno != EEXIST) return {{}, os_error(errno)};
  }
  return {{}, "no free name for " + name};
}

Downloads::Downloads(WebKitWebContext* context, const std::string& record_path)
    : context_(context), record_(record_path) {
  handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

Downloads::~Downloads() {
  abandon();
  g_signal_handler_disconnect(context_, handler_);
}

void Downloads::abandon() {
  when_done_.clear();  // the application ends: nobody waits any more
  const std::vector<WebKitDownload*> left = under_way_;
  for (WebKitDownload* download : left) {
    forget(download);
    Transfer* transfer = transfer_of(download);
    if (!transfer || transfer->ended) continue;
    transfer->ended = true;
    g_signal_handlers_disconnect_by_data(download, transfer);
    webkit_download_cancel(download);
    // The network process cancels on its own time, after this process may have gone.
    remove_temporaries(*transfer);
  }
  network_.reset();
}

std::vector<std::string> Downloads::sweep_left_temporaries() { return record_.sweep(); }

}  // namespace shell
