#include "shell/assets/asset_server.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using shell::assets::mime_type_for;
using shell::assets::resolve_asset_request;

struct ResolveCase {
  const char* path;
  const char* key;
  const char* mime;
};

TEST(ResolveAssetRequest, FallbacksOverTheFixture) {
  const ResolveCase cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/docs/index", "/docs/index.html", "text/html"},
      {"/docs%2Findex.html", "/docs/index.html", "text/html"},
      {"/app.js", "/app.js", "text/javascript"},
      {"/app%2Ejs", "/app.js", "text/javascript"},
      {"/app%2ejs", "/app.js", "text/javascript"},
      {"/blob.bin", "/blob.bin", "application/octet-stream"},
      {"/docs/na%C3%AFve%20notes", "/docs/na\xC3\xAFve notes", "text/plain"},
      {"/app/wealth", "/index.html", "text/html"},
      {"/app.js/", "/app.js", "text/javascript"},
      {"/%00", "/index.html", "text/html"},
      {"/..%2F..%2Fetc/passwd", "/index.html", "text/html"},
      {"/%", "/index.html", "text/html"},
      {"/%zz%2", "/index.html", "text/html"},
  };
  const auto& table = fomel::test::fixture_assets();
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.path);
    const auto served = resolve_asset_request(table, c.path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->mime_type, c.mime);
    EXPECT_EQ(served->bytes, table.get(c.key));
  }
}

// A path whose last segment has an extension names a file: missing, it is missing, while a route
// without one falls back to the index page.
TEST(ResolveAssetRequest, MissingFilesAreNotFoundWhileRoutesFallBack) {
  const auto& table = fomel::test::fixture_assets();
  const std::pair<const char*, const char*> cases[] = {
      {"/missing.js", nullptr},
      {"/docs/missing.css", nullptr},
      {"/app/data.json", nullptr},
      {"/app.js%00", nullptr},
      {"//app.js", nullptr},
      {"/../index.html", nullptr},
      {"/app/wealth", "/index.html"},
      {"/app.v2/wealth", "/index.html"},  // a dot in a folder's name is not an extension
      {"/.hidden", "/index.html"},        // nor a leading dot
      {"/settings/", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    SCOPED_TRACE(path);
    const auto served = resolve_asset_request(table, path);
    if (!key) {
      EXPECT_EQ(served, std::nullopt);
    } else {
      ASSERT_TRUE(served.has_value());
      EXPECT_EQ(served->key, key);
    }
  }
}

TEST(ResolveAssetRequest, CandidatesAreTriedInOrder) {
  const fomel::test::HandTable hand(
      {"/index.html", "/notes", "/notes.html", "/guide.html", "/guide/index.html"});
  const auto table = hand.table();
  const std::pair<const char*, const char*> cases[] = {
      {"/notes", "/notes"},       // the path itself before ".html"
      {"/guide", "/guide.html"},  // ".html" before "/index.html"
      {"/guide/", "/guide.html"},
      {"/guide/index", "/guide/index.html"},
      {"/notes/index", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    const auto served = resolve_asset_request(table, path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->key, key) << path;
    EXPECT_EQ(served->bytes, key) << path;
  }
}

TEST(ResolveAssetRequest, NothingWithoutAnIndexPage) {
  const std::vector<std::uint8_t> blob = fomel::test::brotli("body{}");
  const shell::assets::AssetEntry entries[] = {{"/site.css", blob, {}}};
  const std::uint32_t displacements[] = {0};
  const std::uint32_t slots[] = {0};
  const shell::assets::AssetTable table(entries, 0, displacements, slots);
  EXPECT_EQ(resolve_asset_request(table, "/site.css")->mime_type, "text/css");
  EXPECT_EQ(resolve_asset_request(table, "/"), std::nullopt);
  EXPECT_EQ(resolve_asset_request(table, "/missing"), std::nullopt);
}

TEST(MimeType, ByExtensionThenByContent) {
  struct Case {
    const char* key;
    std::string bytes;
    const char* mime;
  };
  const Case cases[] = {
      {"/a.html", "", "text/html"},
      {"/a.HTML", "", "text/html"},
      {"/a.js", "", "text/javascript"},
      {"/a.mjs", "", "text/javascript"},
      {"/a.css", "", "text/css"},
      {"/a.json", "", "application/json"},
      {"/a.js.map", "", "application/json"},
      {"/a.svg", "", "image/svg+xml"},
      {"/a.png", "", "image/png"},
      {"/a.jpg", "", "image/jpeg"},
      {"/a.gif", "", "image/gif"},
      {"/a.webp", "", "image/webp"},
      {"/favicon.ico", "", "image/vnd.microsoft.icon"},
      {"/a.wasm", "", "application/wasm"},
      {"/a.woff", "", "font/woff"},
      {"/a.woff2", "", "font/woff2"},
      {"/a.txt", "\x01\x02", "text/plain"},
      {"/a.xml", "", "application/xml"},
      // No known extension: the bytes decide.
      {"/page", "<!DOCTYPE HTML><p>", "text/html"},
      {"/page", " \n\t<html>", "text/html"},
      {"/page", "<P>text", "text/html"},
      {"/page", "<!-- note -->", "text/html"},
      {"/page", "<pre>text", "text/plain"},
      {"/page", "<html", "text/plain"},
      {"/v1.2/readme", "hello", "text/plain"},
      {"/notes.md", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80\r\n", "text/plain"},
      {"/empty", "", "text/plain"},
      {"/blob", std::string("ab\0c", 4), "application/octet-stream"},
      {"/log", "\x1b[0m done\f", "text/plain"},  // escape and form feed occur in text
      {"/blob", "text\x0e", "application/octet-stream"},
      {"/blob", "\xC0\xAF", "application/octet-stream"},          // overlong "/"
      {"/blob", "\xED\xA0\x80", "application/octet-stream"},      // surrogate
      {"/blob", "\xF4\x90\x80\x80", "application/octet-stream"},  // past U+10FFFF
      {"/blob", "caf\xC3", "application/octet-stream"},           // cut short
      {"/blob", "\x89PNG", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mime_type_for(c.key, c.bytes), c.mime) << c.key << " " << c.bytes;
  }
}

}  // namespace
