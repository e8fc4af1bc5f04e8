#pragma once
// The language of the runtime's own texts (error pages, notices): Persian when the desktop's
// first preferred language is Persian, English otherwise. Page content is the page's business.

namespace shell {

enum class UiLanguage { English, Persian };

// Read once from GLib's list of the user's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
UiLanguage ui_language();

// The language for a list of locale names in the user's order of preference, "C" last.
UiLanguage ui_language_for(const char* const* names);

inline bool right_to_left(UiLanguage language) { return language == UiLanguage::Persian; }

}  // namespace shell
