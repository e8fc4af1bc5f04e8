// The window's own notices, shown through the runtime's notice bar (notice.h).

#include "shell/runtime/window/window_notice.h"

#include <memory>
#include <vector>

#include "shell/runtime/texts.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/window_chrome.h"

namespace shell {
namespace {

// The notice went, closed by the user or replaced by another of the window's notices.
void on_notice_gone(GtkWidget*, gpointer data) {
  auto& chrome = *static_cast<WindowChrome*>(data);
  chrome.notices.bar = nullptr;
  chrome.notices.shown = Notice::None;
}

}  // namespace

void show_window_notice(WindowChrome& chrome, Notice kind, const std::string& detail) {
  if (chrome.notices.bar) close_notice(chrome.notices.bar);  // its destroy handler resets
  if (kind == Notice::None) return;
  std::string text;
  NoticeKind look = NoticeKind::Info;
  std::vector<NoticeButton> buttons;
  if (kind == Notice::NotResponding) {
    text = ui_text(UiText::NotResponding, chrome.language);
    look = NoticeKind::Warning;
    std::weak_ptr<WindowChrome> weak = chrome.weak_from_this();
    buttons.push_back({ui_text(UiText::Wait, chrome.language), close_notice});
    buttons.push_back({ui_text(UiText::Reload, chrome.language), [weak](GtkWidget* bar) {
                         close_notice(bar);
                         if (auto c = weak.lock()) end_stuck_web_process(*c);
                       }});
  } else if (kind == Notice::AddressTooLong) {
    text = ui_text(UiText::AddressTooLong, chrome.language);
  } else {
    text = ui_text(UiText::NoHandler, chrome.language);
  }
  if (!detail.empty()) text += " " + detail;
  // One notice a window: this one takes the place of a download's notice too, and the other way.
  GtkWidget* bar = show_notice(GTK_WIDGET(chrome.view.get()), text, look, std::move(buttons));
  if (!bar) return;
  chrome.notices.shown = kind;
  chrome.notices.bar = bar;
  g_signal_connect(bar, "destroy", G_CALLBACK(on_notice_gone), &chrome);
}

void forget_window_notice(WindowChrome& chrome) {
  if (chrome.notices.bar) g_signal_handlers_disconnect_by_data(chrome.notices.bar, &chrome);
}

}  // namespace shell
