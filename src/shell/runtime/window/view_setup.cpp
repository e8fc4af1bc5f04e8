// The per-view set-up of a window, run once its view sits in the window.

#include "shell/runtime/window/view_setup.h"

#include "shell/runtime/window/notice.h"
#include "shell/runtime/window/permissions.h"
#include "shell/runtime/window/window.h"

namespace shell {

void prepare_view(Window& window, const std::string& notice) {
  answer_permissions(window.view, window.host, window.label);
  if (!notice.empty()) show_notice(GTK_WIDGET(window.view), notice, NoticeKind::Warning);
}

}  // namespace shell
