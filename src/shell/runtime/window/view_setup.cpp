// The per-view set-up of a window, run once its view sits in the window.

#include "shell/runtime/window/view_setup.h"

#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/texts.h"
#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/permissions.h"
#include "shell/runtime/window/window.h"

namespace shell {

void prepare_view(Window& window, const std::optional<std::string>& sandbox_off) {
  answer_permissions(window.view, window.host, window.label);
  if (!sandbox_off) return;
  GCharPtr text(
      g_strdup_printf(ui_text(UiText::SandboxOff, ui_language()).c_str(), sandbox_off->c_str()));
  show_notice(GTK_WIDGET(window.view), text.get(), NoticeKind::Warning);
}

}  // namespace shell
