// The tables and the icon that the build generated, checked against the source files as they
// are read now.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "shell/assets/asset_server.h"
#include "shell/assets/icon.h"
#include "test_support.h"

namespace fomel::test {
const shell::assets::Icon& window_icon();
}

namespace {

TEST(EmbeddedFixture, EveryFileComesBackByteForByte) {
  const auto files = fomel::test::files_by_key(FIXTURE_DIR);
  const auto& table = fomel::test::fixture_assets();
  ASSERT_EQ(files.size(), 5u);
  for (const auto& [key, bytes] : files) {
    SCOPED_TRACE(key);
    EXPECT_EQ(table.get(key), bytes);
  }
  const std::vector<std::string_view> listed = table.keys();
  std::vector<std::string> keys(listed.begin(), listed.end());
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : files) expected.push_back(key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, expected);
}

TEST(EmbeddedFixture, KeysOutsideTheTableAreAbsent) {
  const auto& table = fomel::test::fixture_assets();
  for (const char* key : {"/missing", "index.html", "", "/", "/docs", "/docs/", "/Index.html",
                          "/index.html ", "/app.js\n", "//index.html"}) {
    EXPECT_EQ(table.get(key), std::nullopt) << key;
  }
}

TEST(EmbeddedStub, PlaceholderPageIsServedForEveryPath) {
  const std::string source = fomel::test::read_bytes(DIST_STUB_DIR "/index.html");
  const auto& table = fomel::test::stub_assets();
  EXPECT_EQ(table.keys(), std::vector<std::string_view>{"/index.html"});
  EXPECT_EQ(table.get("/index.html"), source);
  EXPECT_EQ(source.size(), 472u);
  EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 10);
  for (const char* path : {"/", "/index.html", "/index", "/app/wealth"}) {
    const auto served = shell::assets::resolve_asset_request(table, path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->bytes, source);
    EXPECT_EQ(served->mime_type, "text/html");
  }
}

TEST(EmbeddedEmptyFolder, TableHasNothingToServe) {
  const auto& table = fomel::test::empty_assets();
  EXPECT_TRUE(table.keys().empty());
  EXPECT_EQ(table.get("/index.html"), std::nullopt);
  EXPECT_EQ(shell::assets::resolve_asset_request(table, "/"), std::nullopt);
}

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};

TEST(EmbeddedIcon, MatchesThePngAsGdkPixbufReadsIt) {
  const shell::assets::Icon& icon = fomel::test::window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, GObjectDeleter> png(gdk_pixbuf_new_from_file(ICON_PNG, &error));
  ASSERT_NE(png, nullptr) << (error ? error->message : "");
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png.get()));
  const int stride = gdk_pixbuf_get_rowstride(png.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(png.get());
  int partly_transparent = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const guint8* expected = pixels + y * stride + x * 4;
      const std::uint8_t* actual = icon.rgba.data() + (y * 32 + x) * 4;
      ASSERT_TRUE(std::equal(expected, expected + 4, actual)) << x << "," << y;
      if (actual[3] != 0 && actual[3] != 255) ++partly_transparent;
    }
  }
  // The rounded corners are see-through and their edges blend, so the comparison above covered
  // pixels whose colour premultiplying would have changed.
  EXPECT_EQ(icon.rgba[3], 0);
  EXPECT_GT(partly_transparent, 0);
}

}  // namespace
