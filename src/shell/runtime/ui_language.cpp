#include "shell/runtime/ui_language.h"

#include <glib.h>

#include <string_view>

namespace shell {

UiLanguage ui_language_for(const char* const* names) {
  for (; names && *names; ++names) {
    const std::string_view name(*names);
    if (name == "C" || name == "POSIX") break;
    // The first language the user named decides; "fa", "fa_IR", "fa_IR.UTF-8" are Persian.
    const bool persian = name.starts_with("fa") && (name.size() == 2 || name[2] == '_' ||
                                                    name[2] == '.' || name[2] == '@');
    return persian ? UiLanguage::Persian : UiLanguage::English;
  }
  return UiLanguage::English;
}

UiLanguage ui_language() {
  static const UiLanguage language = ui_language_for(g_get_language_names());
  return language;
}

}  // namespace shell
