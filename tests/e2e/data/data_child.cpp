// One start of the runtime with the product's context, as a separate process: opens the address
// given as the only argument in the window "main", ends when its first load has finished and
// prints "loaded <address>". The restart test starts it twice on the same profile.

#include <cstdio>
#include <string>

#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  shell::App app;
  app.set_single_instance(false);
  app.set_setup([address = std::string(argv[1])](shell::App& a) {
    shell::WindowOptions window;
    window.label = "main";
    window.title = "data-child";
    window.address = address;
    return a.create_window(window);
  });
  std::string loaded;
  app.set_load_observer([&](std::string_view, std::string_view uri) {
    if (!loaded.empty()) return;
    loaded = uri;
    app.handle().request_exit(0);
  });
  auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) return 1;
  const shell::RunOutcome outcome = app.run(std::move(context).value());
  if (outcome.failed_stage) {
    std::fprintf(stderr, "data_child: %s\n", outcome.error.c_str());
    return 1;
  }
  std::printf("loaded %s\n", loaded.c_str());
  return loaded.empty() ? 1 : outcome.exit_code;
}
