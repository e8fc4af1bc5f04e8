#include "shell/runtime/window/error_page.h"

#include <algorithm>
#include <vector>

#include "shell/runtime/texts.h"
#include "shell/url/url.h"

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
    {"unreachable", UiText::UnreachableForeignTitle, UiText::UnreachableMessage,
     UiText::UnreachableForeignNote, UiText::TryAgain},
    {"crashed", UiText::EngineFailedTitle, UiText::EngineFailedMessage, UiText::UnreachableNote,
     UiText::TryAgain},
};

void replace_all(std::string& text, std::string_view field, std::string_view value) {
  for (std::size_t at = text.find(field); at != std::string::npos;
       at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
}

struct Field {
  std::string_view name;
  std::string value;
};

// Fills every field of `fields` in one pass over `text`: a value is never read again, so a value
// from outside cannot name another field and have it filled.
std::string fill_once(std::string_view text, const std::vector<Field>& fields) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) break;
    const Field* match = nullptr;
    for (const Field& f : fields)
      if (text.substr(open).starts_with(f.name)) match = &f;
    out.append(text.substr(at, open - at));
    if (match) {
      out += match->value;
      at = open + match->name.size();
    } else {
      out += "{{";
      at = open + 2;
    }
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// The host the page names: the ASCII form of the address's host, or the address itself.
std::string host_of(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->host && !parsed->host->empty() ? *parsed->host : std::string(address);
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

std::string render_runtime_page(RuntimePageKind kind, UiLanguage language, std::string_view address,
                                bool offer_back) {
  const PageText& page = kPages[static_cast<int>(kind)];
  std::string html(scripts::kRuntimePage);
  // The address and its host go in last, in one pass: they are the only texts from outside, and
  // no field name they may contain is filled.
  replace_all(html, "{{lang}}", language == UiLanguage::Persian ? "fa" : "en");
  replace_all(html, "{{dir}}", right_to_left(language) ? "rtl" : "ltr");
  replace_all(html, "{{kind}}", page.kind);
  replace_all(html, "{{title}}", ui_text(page.title, language));
  replace_all(html, "{{message}}", ui_text(page.message, language));
  replace_all(html, "{{note}}", ui_text(page.note, language));
  replace_all(html, "{{button}}", ui_text(page.button, language));
  replace_all(html, "{{back}}",
              offer_back ? "<button id=\"back\" type=\"button\">" +
                               ui_text(UiText::GoBack, language) + "</button>"
                         : std::string());
  return fill_once(html,
                   {{"{{host}}", "<bdi dir=\"ltr\">" + escape_html(host_of(address)) + "</bdi>"},
                    {"{{address}}", escape_html(address)}});
}

}  // namespace shell
