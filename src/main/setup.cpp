#include "main/setup.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "main/start_address.h"
#include "main/update/update_session.h"

namespace fomel::generated {
extern const std::string_view kDesktopBridge;
const std::vector<std::array<std::uint8_t, 32>>& update_public_keys();
}  // namespace fomel::generated

namespace fomel {

void fatal(std::string_view message, std::string_view cause) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(cause.size()), cause.data());
  std::fflush(stderr);
  std::abort();
}

shell::Result<void> setup(shell::App& app, const SetupValues& values) {
  app.manage(std::make_shared<update::UpdateSession>(generated::update_public_keys()));

  auto address = decide_window_address(values.start_address);
  if (!address) fatal("invalid FOMEL_PANEL_URL", address.error());

  shell::WindowOptions window;
  window.label = "main";
  window.address = address->address;
  window.embedded = address->embedded;
  window.title = values.window_title;
  window.width = 1280;
  window.height = 800;
  window.min_size = {480, 360};
  window.maximized = true;
  window.init_scripts.push_back({std::string(generated::kDesktopBridge), /*all_frames=*/false});
  return app.create_window(window);
}

}  // namespace fomel
