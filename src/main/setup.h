#pragma once
// The setup step: runs once when the application is ready. Registers the update download session,
// decides the window address and opens the main window with the desktop bridge.

#include <string>

#include "shell/result.h"
#include "shell/runtime/app.h"

namespace fomel {

struct SetupValues {
  std::string start_address;
  std::string window_title;
};

// A start address that looks remote but does not parse stops the program here, with
// "invalid FOMEL_PANEL_URL: <reason>" on standard error and an abort.
shell::Result<void> setup(shell::App& app, const SetupValues& values);

// Writes "<message>: <cause>" as one line to standard error and aborts.
[[noreturn]] void fatal(std::string_view message, std::string_view cause);

}  // namespace fomel
