#include "shell/runtime/window/print.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "shell/runtime/downloads.h"
#include "shell/runtime/texts.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/window_chrome.h"

namespace shell {

std::optional<std::string> print_file_name(std::string_view title) {
  std::string name(title);
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\\', '-');
  if (name.find_first_not_of(" .\t\r\n") == std::string::npos) return std::nullopt;
  return safe_download_name(name);
}

namespace {

// The print failed after the dialog closed (a folder that does not exist, a full disk, a printer
// that went away): the user is told, with the reason GTK gives.
void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto chrome = static_cast<std::weak_ptr<WindowChrome>*>(data)->lock();
  if (!chrome) return;
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(chrome->toplevel.get()), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
      GTK_BUTTONS_CLOSE, "%s", ui_text(UiText::PrintFailed, chrome->language).c_str());
  if (error && error->message)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", error->message);
  set_direction(dialog, right_to_left(chrome->language) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace

void print_page(WindowChrome& chrome) {
  WebKitWebView* view = chrome.view.get();
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view));
  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  const char* title = webkit_web_view_get_title(view);
  if (auto name = print_file_name(title ? title : ""))
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name->c_str());
  webkit_print_operation_set_print_settings(operation.get(), settings.get());
  // The operation lives on while the job runs: the handler holds the chrome only weakly.
  g_signal_connect_data(
      operation.get(), "failed", G_CALLBACK(on_print_failed),
      new std::weak_ptr<WindowChrome>(chrome.weak_from_this()),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<WindowChrome>*>(p); },
      GConnectFlags(0));
  webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(chrome.toplevel.get()));
}

}  // namespace shell
