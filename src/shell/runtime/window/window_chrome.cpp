#include "shell/runtime/window/window_chrome.h"

#include "shell/runtime/app_impl.h"
#include "shell/runtime/downloads.h"
#include "shell/runtime/window/notice.h"

namespace shell {
namespace {

// The notice went, closed by the user or replaced by another of the window's notices.
void on_notice_gone(GtkWidget*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  chrome.notice_bar = nullptr;
  chrome.notice = Notice::None;
}

void follow_view_top(GtkWidget* view, GdkRectangle*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  // In the overlay's own coordinates: under client-side decorations (Wayland) the title bar and
  // the shadow lie above the overlay inside the same toplevel.
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(view, gtk_widget_get_parent(chrome.progress), 0, 0, &x, &y))
    return;
  // Only a change moves the bar; setting the same margin again would lay out the window again.
  if (gtk_widget_get_margin_top(chrome.progress) != y)
    gtk_widget_set_margin_top(chrome.progress, y);
}

}  // namespace

WindowChrome::WindowChrome(Window& w, std::string address, const policy::AccessPolicy& p)
    : window(w),
      label(w.label),
      start_address(std::move(address)),
      policy(p),
      language(ui_language()),
      view(WEBKIT_WEB_VIEW(g_object_ref(w.view))),
      toplevel(GTK_WIDGET(g_object_ref(w.widget))) {}

WindowChrome::~WindowChrome() {
  if (retry_timer) g_source_remove(retry_timer);
  if (crash_reload_timer) g_source_remove(crash_reload_timer);
  if (network_handler)
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler);
  g_signal_handlers_disconnect_by_data(view.get(), this);
  g_signal_handlers_disconnect_by_data(toplevel.get(), this);
  if (notice_bar) g_signal_handlers_disconnect_by_data(notice_bar, this);
  if (close_question)
    g_object_remove_weak_pointer(G_OBJECT(close_question),
                                 reinterpret_cast<gpointer*>(&close_question));
}

std::shared_ptr<WindowChrome> attach_window_chrome(Window& window, const std::string& address,
                                                   const policy::AccessPolicy& policy) {
  auto chrome = std::make_shared<WindowChrome>(window, address, policy);

  // The progress bar floats over the top edge of the page, so the page never moves when it
  // appears. The overlay holds the window's whole box, not the view alone, so that the view stays
  // a direct child of the box, where the menu bar and the runtime's notices are placed around it;
  // the bar follows the view's top edge below them.
  GtkWidget* overlay = gtk_overlay_new();
  g_object_ref(window.box);
  gtk_container_remove(GTK_CONTAINER(window.widget), window.box);
  gtk_container_add(GTK_CONTAINER(overlay), window.box);
  g_object_unref(window.box);
  gtk_container_add(GTK_CONTAINER(window.widget), overlay);
  chrome->progress = gtk_progress_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(chrome->progress), "osd");
  gtk_widget_set_valign(chrome->progress, GTK_ALIGN_START);
  gtk_widget_set_no_show_all(chrome->progress, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), chrome->progress);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), chrome->progress, TRUE);
  g_signal_connect(window.view, "size-allocate", G_CALLBACK(follow_view_top), chrome.get());

  watch_loads(*chrome);
  watch_web_process(*chrome);
  watch_navigation(*chrome);
  watch_keys(*chrome);
  return chrome;
}

bool shows_runtime_page(const Window& window) {
  return window.chrome && window.chrome->runtime_page_shown;
}

void show_window_notice(WindowChrome& chrome, Notice kind, const std::string& detail) {
  if (chrome.notice_bar) gtk_widget_destroy(chrome.notice_bar);  // its destroy handler resets
  if (kind == Notice::None) return;
  std::string text;
  NoticeKind look = NoticeKind::Info;
  std::vector<NoticeButton> buttons;
  if (kind == Notice::NotResponding) {
    text = ui_text(UiText::NotResponding, chrome.language);
    look = NoticeKind::Warning;
    std::weak_ptr<WindowChrome> weak = chrome.weak_from_this();
    buttons.push_back({ui_text(UiText::Wait, chrome.language), gtk_widget_destroy});
    buttons.push_back({ui_text(UiText::Reload, chrome.language), [weak](GtkWidget* bar) {
                         gtk_widget_destroy(bar);
                         // The web process is stuck: end it; its termination reloads the page
                         // (web_process_watch).
                         if (auto c = weak.lock()) webkit_web_view_terminate_web_process(c->view.get());
                       }});
  } else {
    text = ui_text(UiText::NoHandler, chrome.language);
  }
  if (!detail.empty()) text += " " + detail;
  // One notice a window: this one takes the place of a download's notice too, and the other way.
  GtkWidget* bar = show_notice(GTK_WIDGET(chrome.view.get()), text, look, std::move(buttons));
  if (!bar) return;
  chrome.notice = kind;
  chrome.notice_bar = bar;
  g_signal_connect(bar, "destroy", G_CALLBACK(on_notice_gone), &chrome);
}

void launch_externally(WindowChrome& chrome, const std::string& uri) {
  struct Pending {
    std::weak_ptr<WindowChrome> chrome;
    std::string uri;
  };
  GObjectPtr<GdkAppLaunchContext> launch(
      gdk_display_get_app_launch_context(gtk_widget_get_display(chrome.toplevel.get())));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        // Why it failed does not matter: the notice names the address.
        if (g_app_info_launch_default_for_uri_finish(result, nullptr)) return;
        if (auto c = pending->chrome.lock())
          show_window_notice(*c, Notice::NoHandler, pending->uri);
      },
      new Pending{chrome.weak_from_this(), uri});
}

namespace {

enum CloseChoice { kKeepDownloading = 1, kCloseAnyway = 2 };

// Closing cancels the downloads under way: the user says so first, as in a browser.
void ask_before_cancelling_downloads(WindowChrome& chrome) {
  if (chrome.close_question) {
    gtk_window_present(GTK_WINDOW(chrome.close_question));
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(chrome.toplevel.get()),
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      ui_text(UiText::DownloadsUnderWay, chrome.language).c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      ui_text(UiText::DownloadsUnderWayDetail, chrome.language).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog),
                        ui_text(UiText::KeepDownloading, chrome.language).c_str(),
                        kKeepDownloading);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ui_text(UiText::CloseAnyway, chrome.language).c_str(),
                        kCloseAnyway);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kKeepDownloading);
  set_direction(dialog, right_to_left(chrome.language) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  chrome.close_question = dialog;
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&chrome.close_question));
  std::weak_ptr<WindowChrome> weak = chrome.weak_from_this();
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        const auto* owner = static_cast<std::weak_ptr<WindowChrome>*>(data);
        auto c = owner->lock();
        gtk_widget_destroy(GTK_WIDGET(d));
        if (c && response == kCloseAnyway) {
          c->downloads_confirmed = true;
          request_close(*c);
        }
      }),
      new std::weak_ptr<WindowChrome>(std::move(weak)),
      [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowChrome>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace

void request_close(WindowChrome& chrome) {
  if (downloads_under_way() && !chrome.downloads_confirmed) {
    ask_before_cancelling_downloads(chrome);
    return;
  }
  chrome.downloads_confirmed = false;  // the page may still keep the window (beforeunload)
  // A stuck or absent web process cannot run the page's beforeunload, and the window must
  // still close.
  if (!webkit_web_view_get_is_web_process_responsive(chrome.view.get())) {
    auto keep = chrome.shared_from_this();  // the window's destruction drops its chrome
    gtk_widget_destroy(chrome.toplevel.get());
    return;
  }
  webkit_web_view_try_close(chrome.view.get());
}

}  // namespace shell
