#include "main/update/installer_handler.h"

#include <gio/gio.h>

#include <memory>

namespace fomel::update {

bool desktop_has_installer_for(const std::string& path) {
  // By name only, the way the shell chose the hand-off: a package is a package by its suffix.
  gboolean uncertain = FALSE;
  const std::unique_ptr<gchar, decltype(&g_free)> type(
      g_content_type_guess(path.c_str(), nullptr, 0, &uncertain), g_free);
  if (!type) return false;
  const std::unique_ptr<GAppInfo, decltype(&g_object_unref)> app(
      g_app_info_get_default_for_type(type.get(), FALSE), g_object_unref);
  return app != nullptr;
}

}  // namespace fomel::update
