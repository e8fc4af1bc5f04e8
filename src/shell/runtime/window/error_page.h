#pragma once
// The runtime's own pages in place of a page that could not be shown: a load that failed (no
// network, the server unreachable, a certificate the engine does not trust, the shell's own
// network process ended) or a page whose web process ended. Plain words in the desktop's language,
// one button that loads the address again, never a way past a certificate error.

#include <string>
#include <string_view>

#include "shell/runtime/ui_language.h"

namespace shell {

// Unreachable is the service's own page (the runtime tries again by itself); UnreachableForeign
// a page of another host, which it does not.
enum class RuntimePageKind {
  Offline,
  Unreachable,
  Certificate,
  Crashed,
  CrashedAgain,
  UnreachableForeign,
  EngineFailed
};

// The whole document for `kind`, about the page at `address` (shown, HTML-escaped, with its host
// named in the message). `offer_back` adds a Back button, for a window with a page behind.
std::string render_runtime_page(RuntimePageKind kind, UiLanguage language,
                                std::string_view address, bool offer_back = false);

// `text` with &, <, >, " and ' written as character references.
std::string escape_html(std::string_view text);

}  // namespace shell
