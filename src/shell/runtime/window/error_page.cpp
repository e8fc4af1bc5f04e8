#include "shell/runtime/window/error_page.h"

#include "shell/runtime/texts.h"

namespace shell::scripts {
extern const std::string_view kRuntimePage;
}

namespace shell {
namespace {

struct PageText {
  const char* kind;  // the page's data-kind, which picks its colour
  UiText title, message, note, button;
};

// Indexed by RuntimePageKind.
constexpr PageText kPages[] = {
    {"offline", UiText::OfflineTitle, UiText::OfflineMessage, UiText::OfflineNote,
     UiText::TryAgain},
    {"unreachable", UiText::UnreachableTitle, UiText::UnreachableMessage, UiText::UnreachableNote,
     UiText::TryAgain},
    {"certificate", UiText::CertificateTitle, UiText::CertificateMessage, UiText::CertificateNote,
     UiText::TryAgain},
    {"crashed", UiText::CrashedTitle, UiText::CrashedMessage, UiText::CrashedNote, UiText::Reload},
    {"crashed", UiText::CrashedAgainTitle, UiText::CrashedAgainMessage, UiText::CrashedAgainNote,
     UiText::Reload},
};

void replace_all(std::string& text, std::string_view field, std::string_view value) {
  for (std::size_t at = text.find(field); at != std::string::npos;
       at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string render_runtime_page(RuntimePageKind kind, UiLanguage language,
                                std::string_view address) {
  const PageText& page = kPages[static_cast<int>(kind)];
  std::string html(scripts::kRuntimePage);
  // The address goes in last: it is the only text from outside, and no field name it may
  // contain is replaced after it.
  replace_all(html, "{{lang}}", language == UiLanguage::Persian ? "fa" : "en");
  replace_all(html, "{{dir}}", right_to_left(language) ? "rtl" : "ltr");
  replace_all(html, "{{kind}}", page.kind);
  replace_all(html, "{{title}}", ui_text(page.title, language));
  replace_all(html, "{{message}}", ui_text(page.message, language));
  replace_all(html, "{{note}}", ui_text(page.note, language));
  replace_all(html, "{{button}}", ui_text(page.button, language));
  replace_all(html, "{{address}}", escape_html(address));
  return html;
}

}  // namespace shell
