// The download rows of a window's notice (download_notice.h): the shelf of one view, held on the
// view, keeps the rows and draws them into the notice; a running row's line is redrawn in place,
// so that a Cancel the keyboard is on stays where it is while the bytes come in.

#include "shell/runtime/window/download_notice.h"

#include <algorithm>
#include <vector>

#include "shell/runtime/download_progress.h"
#include "shell/runtime/texts.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/session_bus.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/ui_language.h"

namespace shell {

struct DownloadShelf;

struct DownloadRow {
  enum class Phase { Running, Finished, Failed, Cancelled };

  DownloadShelf* shelf = nullptr;  // null once the view has gone
  std::string name;
  Phase phase = Phase::Running;
  std::uint64_t received = 0, total = 0;
  RateMeter rate;
  std::string path;   // Finished
  std::string error;  // Failed
  std::function<void()> cancel;
  gint64 drawn_us = 0;
  guint redraw_timer = 0;  // the last figures, drawn when the quiet spell after a redraw ends
  // While the notice shows the row.
  GtkWidget* detail = nullptr;
  GtkWidget* bar = nullptr;

  DownloadRow() = default;
  DownloadRow(const DownloadRow&) = delete;
  DownloadRow& operator=(const DownloadRow&) = delete;
  ~DownloadRow() {
    if (redraw_timer) g_source_remove(redraw_timer);
  }
};

namespace {

constexpr const char* kShelfKey = "shell-download-shelf";
constexpr std::size_t kMostRows = 5;        // older ended rows give way beyond these
constexpr gint64 kRedrawUs = G_USEC_PER_SEC / 4;

UiLanguage language() { return ui_language(); }

}  // namespace

struct DownloadShelf {
  GtkWidget* view;  // the shelf is the view's data and goes with it
  std::vector<std::shared_ptr<DownloadRow>> rows;  // newest first
  GtkWidget* notice = nullptr;                     // the notice that shows the rows, while it does
  bool redrawing = false;

  GtkWidget* waiting_for = nullptr;  // a notice that asks, which the rows wait to go
  guint show_later = 0;

  explicit DownloadShelf(GtkWidget* v) : view(v) {}
  ~DownloadShelf() {
    if (notice) g_signal_handlers_disconnect_by_data(notice, this);
    if (waiting_for) g_signal_handlers_disconnect_by_data(waiting_for, this);
    if (show_later) g_source_remove(show_later);
    for (auto& row : rows) {
      row->shelf = nullptr;
      row->detail = row->bar = nullptr;
    }
  }

  void drop_ended() {
    std::erase_if(rows, [](const auto& row) {
      if (row->phase == DownloadRow::Phase::Running) return false;
      row->shelf = nullptr;
      return true;
    });
  }

  // The notice that asked has gone: the rows show once it is out of the window.
  static void on_question_gone(GtkWidget*, gpointer data) {
    auto* shelf = static_cast<DownloadShelf*>(data);
    shelf->waiting_for = nullptr;
    if (shelf->show_later) return;
    shelf->show_later = g_idle_add(
        [](gpointer p) -> gboolean {
          auto* s = static_cast<DownloadShelf*>(p);
          s->show_later = 0;
          s->show();
          return G_SOURCE_REMOVE;
        },
        shelf);
  }

  static void on_notice_gone(GtkWidget*, gpointer data) {
    auto* shelf = static_cast<DownloadShelf*>(data);
    shelf->notice = nullptr;
    for (auto& row : shelf->rows) row->detail = row->bar = nullptr;
    // Closed by the user or replaced by another notice: what has ended was seen.
    if (!shelf->redrawing) shelf->drop_ended();
  }

  void show();
};

namespace {

DownloadShelf& shelf_of(GtkWidget* view) {
  auto* shelf = static_cast<DownloadShelf*>(g_object_get_data(G_OBJECT(view), kShelfKey));
  if (!shelf) {
    shelf = new DownloadShelf(view);
    g_object_set_data_full(G_OBJECT(view), kShelfKey, shelf,
                           [](gpointer data) { delete static_cast<DownloadShelf*>(data); });
  }
  return *shelf;
}

void launch_uri(GtkWidget* label, const std::string& uri, const std::string& name) {
  GObjectPtr<GdkAppLaunchContext> launch(
      gdk_display_get_app_launch_context(gtk_widget_get_display(label)));
  GError* raw_error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), &raw_error);
  const GErrorPtr error(raw_error);
  if (!launched) {
    gtk_label_set_text(GTK_LABEL(label),
                       fill_text(ui_text(UiText::CannotOpenDownload, language()),
                                 {name, error ? error->message : ""})
                           .c_str());
  }
}

// "Show in folder": the desktop's file manager selects the file (the FileManager1 interface on
// the session bus); without one, the folder opens in the desktop's handler for folders.
void show_in_folder(GtkWidget* label, const std::string& path, const std::string& name) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  GObjectPtr<GDBusConnection> bus = session_bus(nullptr);
  if (!bus || !uri) {
    launch_uri(label, folder_uri ? folder_uri.get() : "", name);
    return;
  }
  const char* uris[] = {uri.get(), nullptr};
  struct Pending {
    GObjectPtr<GtkWidget> label;
    std::string folder_uri, name;
  };
  auto* pending = new Pending{GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(label))),
                              folder_uri ? folder_uri.get() : "", name};
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        // Why the file manager failed does not matter: the folder opens instead.
        const GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        if (reply) return;
        // A label whose notice has gone has no window left to launch for.
        if (gtk_widget_get_toplevel(p->label.get()) != p->label.get())
          launch_uri(p->label.get(), p->folder_uri, p->name);
      },
      pending);
}

GtkWidget* label(const std::string& text, bool dim = false) {
  GtkWidget* widget = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(widget), 0);
  if (dim) gtk_style_context_add_class(gtk_widget_get_style_context(widget), "dim-label");
  return widget;
}

template <typename Action>
void add_button(GtkWidget* box, UiText text, Action action) {
  GtkWidget* button = gtk_button_new_with_label(ui_text(text, language()).c_str());
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  auto* held = new Action(std::move(action));
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        // No exception may cross into GLib.
        try {
          (*static_cast<Action*>(data))();
        } catch (...) {
        }
      }),
      held, [](gpointer data, GClosure*) { delete static_cast<Action*>(data); }, GConnectFlags(0));
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
}

void draw_progress(DownloadRow& row) {
  if (!row.detail) return;
  gtk_label_set_text(GTK_LABEL(row.detail),
                     progress_line(row.received, row.total, row.rate.bytes_per_second(), language())
                         .c_str());
  const double fraction = progress_fraction(row.received, row.total);
  if (fraction < 0) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.bar));
  } else {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.bar), fraction);
  }
  row.drawn_us = g_get_monotonic_time();
}

GtkWidget* row_widget(const std::shared_ptr<DownloadRow>& row) {
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_name(line, "shell-download-row");
  GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(line), text, TRUE, TRUE, 0);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_end(GTK_BOX(line), buttons, FALSE, FALSE, 0);
  const std::weak_ptr<DownloadRow> weak = row;
  using Phase = DownloadRow::Phase;
  switch (row->phase) {
    case Phase::Running: {
      gtk_box_pack_start(GTK_BOX(text), label(row->name), FALSE, FALSE, 0);
      row->detail = label({}, true);
      gtk_box_pack_start(GTK_BOX(text), row->detail, FALSE, FALSE, 0);
      row->bar = gtk_progress_bar_new();
      gtk_box_pack_start(GTK_BOX(text), row->bar, FALSE, FALSE, 0);
      draw_progress(*row);
      add_button(buttons, UiText::Cancel, [weak] {
        // A copy: cancelling ends the download, which redraws the row and drops the action.
        if (auto r = weak.lock(); r && r->cancel) {
          const auto cancel = r->cancel;
          cancel();
        }
      });
      break;
    }
    case Phase::Finished: {
      GtkWidget* title =
          label(fill_text(ui_text(UiText::DownloadDone, language()), {row->name}));
      gtk_box_pack_start(GTK_BOX(text), title, FALSE, FALSE, 0);
      const std::string path = row->path, name = row->name;
      add_button(buttons, UiText::OpenDownload, [title, path, name] {
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (uri) launch_uri(title, uri.get(), name);
      });
      add_button(buttons, UiText::ShowInFolder,
                 [title, path, name] { show_in_folder(title, path, name); });
      break;
    }
    case Phase::Failed:
      gtk_box_pack_start(
          GTK_BOX(text),
          label(fill_text(ui_text(UiText::DownloadFailed, language()), {row->name, row->error})),
          FALSE, FALSE, 0);
      break;
    case Phase::Cancelled:
      gtk_box_pack_start(
          GTK_BOX(text),
          label(fill_text(ui_text(UiText::DownloadCancelled, language()), {row->name})), FALSE,
          FALSE, 0);
      break;
  }
  return line;
}

}  // namespace

void DownloadShelf::show() {
  // The oldest ended rows give way to newer ones; running rows always show.
  for (std::size_t i = rows.size(); i-- > 0 && rows.size() > kMostRows;) {
    if (rows[i]->phase != DownloadRow::Phase::Running) {
      rows[i]->shelf = nullptr;
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (rows.empty()) {
    if (notice) close_notice(notice);
    return;
  }
  // A question the user has not answered keeps its place: a download that starts or ends
  // meanwhile would take it away, and its answer with it.
  GtkWidget* shown = shown_notice(view);
  if (shown && shown != notice && notice_asks(shown)) {
    if (waiting_for != shown) {
      if (waiting_for) g_signal_handlers_disconnect_by_data(waiting_for, this);
      waiting_for = shown;
      g_signal_connect(shown, "destroy", G_CALLBACK(on_question_gone), this);
    }
    return;
  }
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_hexpand(content, TRUE);  // the buttons at the far end, as in the other notices
  bool failed = false;
  for (const auto& row : rows) {
    row->detail = row->bar = nullptr;
    gtk_box_pack_start(GTK_BOX(content), row_widget(row), FALSE, FALSE, 0);
    failed = failed || row->phase == DownloadRow::Phase::Failed;
  }
  // The notice is drawn anew in the place of the last one: that is no closing.
  redrawing = true;
  if (notice) g_signal_handlers_disconnect_by_data(notice, this);
  notice = show_notice_content(view, content, failed ? NoticeKind::Error : NoticeKind::Info);
  redrawing = false;
  if (notice) g_signal_connect(notice, "destroy", G_CALLBACK(on_notice_gone), this);
}

std::shared_ptr<DownloadRow> add_download_row(GtkWidget* view, const std::string& name,
                                              std::function<void()> cancel) {
  auto row = std::make_shared<DownloadRow>();
  row->name = name;
  row->cancel = std::move(cancel);
  if (!view) return row;
  DownloadShelf& shelf = shelf_of(view);
  row->shelf = &shelf;
  shelf.rows.insert(shelf.rows.begin(), row);
  shelf.show();
  return row;
}

void update_download_row(DownloadRow& row, std::uint64_t received, std::uint64_t total,
                         double seconds) {
  if (row.phase != DownloadRow::Phase::Running) return;
  row.received = received;
  row.total = total;
  row.rate.add(seconds, received);
  if (!row.detail || row.redraw_timer) return;
  const gint64 since = g_get_monotonic_time() - row.drawn_us;
  if (since >= kRedrawUs) {
    draw_progress(row);
    return;
  }
  // Bytes that come in a burst and then stop are still shown as they stand.
  row.redraw_timer = g_timeout_add(
      static_cast<guint>((kRedrawUs - since) / 1000) + 1,
      [](gpointer data) -> gboolean {
        auto& r = *static_cast<DownloadRow*>(data);
        r.redraw_timer = 0;
        if (r.phase == DownloadRow::Phase::Running) draw_progress(r);
        return G_SOURCE_REMOVE;
      },
      &row);
}

namespace {

void end_row(DownloadRow& row, DownloadRow::Phase phase) {
  if (row.phase != DownloadRow::Phase::Running) return;
  row.phase = phase;
  row.cancel = nullptr;
  if (row.shelf) row.shelf->show();
}

}  // namespace

void download_row_finished(DownloadRow& row, const std::string& path) {
  GCharPtr base(g_path_get_basename(path.c_str()));
  row.name = base.get();
  row.path = path;
  end_row(row, DownloadRow::Phase::Finished);
}

void download_row_failed(DownloadRow& row, const std::string& reason) {
  row.error = reason;
  end_row(row, DownloadRow::Phase::Failed);
}

void download_row_cancelled(DownloadRow& row) { end_row(row, DownloadRow::Phase::Cancelled); }

void forget_ended_downloads(GtkWidget* view) {
  auto* shelf = static_cast<DownloadShelf*>(g_object_get_data(G_OBJECT(view), kShelfKey));
  if (!shelf) return;
  const std::size_t before = shelf->rows.size();
  shelf->drop_ended();
  if (shelf->rows.size() != before) shelf->show();
}

}  // namespace shell
