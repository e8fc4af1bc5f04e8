// The shell as the product starts it, on the embedded page: the real setup step (window, desktop
// bridge, update session) and dispatcher. Reports the first load-finished and exits.

#include "load_report.h"
#include "main/dispatcher.h"
#include "main/setup.h"
#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

int main() {
  shell::App app;
  app.set_command_handler(&fomel::dispatch);
  // A start address that is not remote opens the embedded page.
  const fomel::SetupValues values{"embedded", "startup"};
  app.set_setup([values](shell::App& a) {
    start_watchdog(30);
    return fomel::setup(a, values);
  });
  bool reported = false;
  app.set_load_observer([&](std::string_view, std::string_view) {
    if (reported) return;
    reported = true;
    report_loaded();
    app.handle().request_exit(0);
  });
  auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) return 1;
  const shell::RunOutcome outcome = app.run(std::move(context).value());
  return outcome.failed_stage ? 1 : (reported ? outcome.exit_code : 1);
}
