// Fomel-wealth: one maximized window on the wealth panel of the Fomel web service, with speech,
// a page-driven self-update and a fixed access policy for the native commands.

#include "fomel/identity.h"
#include "main/dispatcher.h"
#include "main/setup.h"
#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
extern const std::string_view kPanelUrl;
}  // namespace fomel::generated

int main() {
  shell::App app;
  app.set_command_handler(&fomel::dispatch);
  const fomel::SetupValues values{std::string(fomel::generated::kPanelUrl), fomel::identity::kTitle};
  app.set_setup([values](shell::App& a) { return fomel::setup(a, values); });

  auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) fomel::fatal("error while running fomel desktop shell", context.error());

  const shell::RunOutcome outcome = app.run(std::move(context).value());
  if (outcome.failed_stage) {
    switch (*outcome.failed_stage) {
      case shell::StartStage::Toolkit:
        fomel::fatal("Failed to initialize gtk backend!", outcome.error);
      case shell::StartStage::Build:
        fomel::fatal("error while running fomel desktop shell", outcome.error);
      case shell::StartStage::Setup:
        fomel::fatal("Failed to setup app", outcome.error);
    }
  }
  return outcome.exit_code;
}
