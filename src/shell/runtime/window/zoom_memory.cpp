#include "shell/runtime/window/zoom_memory.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <memory>

#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/window/window.h"
#include "shell/runtime/window/window_chrome.h"

namespace shell {
namespace {

constexpr const char* kGroup = "zoom";
constexpr double kMin = 0.30, kMax = 3.00;  // the ends of the zoom steps (window_keys.h)

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

// `text` as a key file; none when it is not one.
KeyFilePtr parse(std::string_view text) {
  KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
    return nullptr;
  return file;
}

std::string zoom_file(const WindowChrome& chrome) {
  const std::string folder = chrome.host.data_folder();
  return folder.empty() ? std::string() : folder + "/" + kZoomFileName;
}

}  // namespace

std::optional<double> remembered_zoom(std::string_view text, std::string_view label) {
  KeyFilePtr file = parse(text);
  if (!file) return std::nullopt;
  const std::string key(label);
  GError* error = nullptr;
  const double level = g_key_file_get_double(file.get(), kGroup, key.c_str(), &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  if (!std::isfinite(level) || level < kMin || level > kMax) return std::nullopt;
  return level;
}

std::string with_zoom(std::string_view text, std::string_view label, double level) {
  KeyFilePtr file = parse(text);
  if (!file) file.reset(g_key_file_new());
  const std::string key(label);
  g_key_file_set_double(file.get(), kGroup, key.c_str(), level);
  GCharPtr data(g_key_file_to_data(file.get(), nullptr, nullptr));
  return data ? data.get() : "";
}

void restore_zoom(WindowChrome& chrome) {
  const std::string path = zoom_file(chrome);
  gchar* contents = nullptr;
  gsize length = 0;
  if (path.empty() || !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return;
  GCharPtr owned(contents);
  if (auto level = remembered_zoom(std::string_view(contents, length), chrome.label))
    webkit_web_view_set_zoom_level(chrome.view.get(), *level);
}

void remember_zoom(WindowChrome& chrome) {
  const std::string path = zoom_file(chrome);
  if (path.empty()) return;
  gchar* contents = nullptr;
  gsize length = 0;
  std::string text;
  if (g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    text.assign(contents, length);
    g_free(contents);
  }
  const std::string updated =
      with_zoom(text, chrome.label, webkit_web_view_get_zoom_level(chrome.view.get()));
  // A new file beside the old one, renamed over it: a crash mid-write leaves the old level or
  // the new one, never half a file. Only the user reads it.
  g_file_set_contents_full(path.c_str(), updated.data(), static_cast<gssize>(updated.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

}  // namespace shell
