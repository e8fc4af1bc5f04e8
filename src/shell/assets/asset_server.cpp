#include "shell/assets/asset_server.h"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/url/percent_encode.h"

namespace shell::assets {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string extension_of(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
  return ext;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypesByExtension{{
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"map", "application/json"},  {"svg", "image/svg+xml"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
    {"wasm", "application/wasm"}, {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"txt", "text/plain"},
    {"xml", "application/xml"},
}};

// The HTML signatures of MIME sniffing: after leading whitespace, one of these tags (any case)
// followed by a space or ">".
bool looks_like_html(std::string_view bytes) {
  static constexpr std::array<std::string_view, 17> kTags{"<!doctype html",
                                                          "<html",
                                                          "<head",
                                                          "<script",
                                                          "<iframe",
                                                          "<h1",
                                                          "<div",
                                                          "<font",
                                                          "<table",
                                                          "<a",
                                                          "<style",
                                                          "<title",
                                                          "<b",
                                                          "<body",
                                                          "<br",
                                                          "<p",
                                                          "<!--"};
  std::size_t start = 0;
  while (start < bytes.size() &&
         (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' ||
          bytes[start] == '\r' || bytes[start] == '\f')) {
    ++start;
  }
  const std::string_view rest = bytes.substr(start);
  for (std::string_view tag : kTags) {
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) same = ascii_lower(rest[i]) == tag[i];
    if (same && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return true;
  }
  return false;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) and none of the
// control bytes that only binary data carries.
bool is_utf8_text(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      const bool binary =
          b <= 0x08 || b == 0x0b || (b >= 0x0e && b <= 0x1a) || (b >= 0x1c && b <= 0x1f);
      if (binary) return false;
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (b >= 0xc2 && b <= 0xdf) {
      len = 2;
      cp = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
      len = 3;
      cp = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + len > bytes.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

std::string mime_type_for(std::string_view key, std::string_view bytes) {
  const std::string ext = extension_of(key);
  for (const auto& [e, type] : kTypesByExtension) {
    if (e == ext) return std::string(type);
  }
  if (looks_like_html(bytes)) return "text/html";
  if (is_utf8_text(bytes)) return "text/plain";
  return "application/octet-stream";
}

std::optional<ServedAsset> resolve_asset_request(const AssetTable& table,
                                                 std::string_view uri_path) {
  if (!uri_path.empty() && uri_path.back() == '/') uri_path.remove_suffix(1);
  // A "%" that does not start two hex digits stays as it is.
  std::string path = url::percent_decode(uri_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // A missing file (its last segment has an extension) is missing, so that a page's fetch or
  // script load sees a 404; only a route such as "/app/wealth" falls back to the index page, as a
  // single-page application expects.
  const std::size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const std::size_t dot = path.find('.', name + 1);
  const bool looks_like_file = dot != std::string::npos;
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              looks_like_file ? std::string() : "index.html"};
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    std::string key = "/" + candidate;
    if (std::optional<std::string> bytes = table.get(key)) {
      std::string mime = mime_type_for(key, *bytes);
      return ServedAsset{std::move(key), std::move(*bytes), std::move(mime)};
    }
  }
  return std::nullopt;
}

}  // namespace shell::assets
