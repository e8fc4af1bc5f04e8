// Closing a window: the question before downloads are cancelled, then the page's beforeunload,
// whose question is the runtime's own.

#include "shell/runtime/window/closing.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/runtime/texts.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/window.h"
#include "shell/runtime/window/window_chrome.h"

namespace shell {

CloseState::~CloseState() {
  if (question)
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question));
}

namespace {

enum CloseChoice { kKeepDownloading = 1, kCloseAnyway = 2 };
enum LeaveChoice { kStayOnPage = 1, kLeavePage = 2 };

// A question of the window in the runtime's language: `title` and `detail`, the answer `keep`
// (response 1, the default, which Enter gives) and `go` (response 2).
GtkWidget* question(WindowChrome& chrome, UiText title, UiText detail, UiText keep, UiText go) {
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(chrome.toplevel.get()),
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", ui_text(title, chrome.language).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           ui_text(detail, chrome.language).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), ui_text(keep, chrome.language).c_str(), 1);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ui_text(go, chrome.language).c_str(), 2);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);
  set_direction(dialog, right_to_left(chrome.language) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  return dialog;
}

// Closing cancels the downloads under way: the user says so first, as in a browser.
void ask_before_cancelling_downloads(WindowChrome& chrome) {
  if (chrome.closing.question) {
    gtk_window_present(GTK_WINDOW(chrome.closing.question));
    return;
  }
  GtkWidget* dialog = question(chrome, UiText::DownloadsUnderWay, UiText::DownloadsUnderWayDetail,
                               UiText::KeepDownloading, UiText::CloseAnyway);
  chrome.closing.question = dialog;
  g_object_add_weak_pointer(G_OBJECT(dialog),
                            reinterpret_cast<gpointer*>(&chrome.closing.question));
  std::weak_ptr<WindowChrome> weak = chrome.weak_from_this();
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        const auto* owner = static_cast<std::weak_ptr<WindowChrome>*>(data);
        auto c = owner->lock();
        gtk_widget_destroy(GTK_WIDGET(d));
        if (c && response == kCloseAnyway) {
          c->closing.downloads_confirmed = true;
          request_close(*c);
        }
      }),
      new std::weak_ptr<WindowChrome>(std::move(weak)),
      [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowChrome>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
  // The question goes with its reason: once nothing is under way any more, the close the user
  // asked for goes on (through the page's beforeunload).
  chrome.host.when_downloads_end([owner = chrome.weak_from_this()] {
    auto c = owner.lock();
    if (!c || !c->closing.question) return;
    gtk_widget_destroy(c->closing.question);
    request_close(*c);
  });
}

// The page's beforeunload asks whether to leave: the runtime's own question, whose default is to
// stay, so that an Enter typed on after Ctrl+W keeps what the user entered. Escape and closing
// the question stay too.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script_dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(script_dialog) !=
      WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    return FALSE;  // alert, confirm and prompt: the engine's own
  auto& chrome = *static_cast<WindowChrome*>(data);
  GtkWidget* dialog = question(chrome, UiText::LeavePageQuestion, UiText::LeavePageDetail,
                               UiText::StayOnPage, UiText::LeavePage);
  gtk_style_context_add_class(
      gtk_widget_get_style_context(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kLeavePage)),
      "destructive-action");

  // The engine waits for the answer until the question is closed; a question that goes without
  // one (its window went) keeps the page.
  struct Pending {
    WebKitScriptDialog* dialog;
    bool leave = false;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
        static_cast<Pending*>(p)->leave = response == kLeavePage;
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new Pending{webkit_script_dialog_ref(script_dialog)},
      [](gpointer p, GClosure*) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
        webkit_script_dialog_confirm_set_confirmed(pending->dialog, pending->leave);
        webkit_script_dialog_close(pending->dialog);
        webkit_script_dialog_unref(pending->dialog);
      },
      GConnectFlags(0));
  gtk_widget_show(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kStayOnPage));
  return TRUE;
}

}  // namespace

void watch_beforeunload(WindowChrome& chrome) {
  g_signal_connect(chrome.view.get(), "script-dialog", G_CALLBACK(on_script_dialog), &chrome);
}

void request_close(WindowChrome& chrome) {
  if (chrome.host.downloads_under_way() && !chrome.closing.downloads_confirmed) {
    ask_before_cancelling_downloads(chrome);
    return;
  }
  chrome.closing.downloads_confirmed = false;  // the page may still keep the window (beforeunload)
  // A stuck or absent web process cannot run the page's beforeunload, and the window must
  // still close.
  if (!web_process_answers(chrome)) {
    auto keep = chrome.shared_from_this();  // the window's destruction drops its chrome
    // A stopped process cannot take the engine's word to quit, and would outlive the window.
    chrome.closing.window_going = true;
    end_stuck_web_process(chrome);
    gtk_widget_destroy(chrome.toplevel.get());
    return;
  }
  webkit_web_view_try_close(chrome.view.get());
}

}  // namespace shell
