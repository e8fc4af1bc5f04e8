#include "main/update/installer_name.h"

#include <gtest/gtest.h>

#include <string>

namespace fomel::update {
namespace {

struct NameCase {
  std::string filename;
  std::string name;  // empty: expect `error`
  InstallerKind kind;
  std::string error;
};

NameCase ok(std::string filename, std::string name, InstallerKind kind) {
  return {std::move(filename), std::move(name), kind, ""};
}
NameCase fails(std::string filename, std::string error) {
  return {std::move(filename), "", InstallerKind::Deb, std::move(error)};
}

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.filename << '"'; }

class SanitizeInstallerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SanitizeInstallerName, ReducesOrRefuses) {
  const NameCase& c = GetParam();
  const auto result = sanitize_installer_name(c.filename);
  if (c.name.empty()) {
    ASSERT_FALSE(result.ok()) << result->name;
    EXPECT_EQ(result.error(), c.error);
  } else {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->name, c.name);
    EXPECT_EQ(result->kind, c.kind);
  }
}

const std::string k124(124, 'a');

INSTANTIATE_TEST_SUITE_P(
    Names, SanitizeInstallerName,
    ::testing::Values(
        ok("../../x/My Setup (2).AppImage", "MySetup2.AppImage", InstallerKind::AppImage),
        ok("C:\\Temp\\setup.EXE", "setup.EXE", InstallerKind::Exe),
        ok("a/b\\c.deb", "c.deb", InstallerKind::Deb),  // the later separator wins
        ok("a\\b/c.deb", "c.deb", InstallerKind::Deb),
        ok("\xc3\xbc"
           "ber.deb",
           "ber.deb", InstallerKind::Deb),
        ok("...x.deb...", "x.deb", InstallerKind::Deb),
        ok("-_x.y.MSI", "-_x.y.MSI", InstallerKind::Msi),
        ok("x.aPPiMAGE", "x.aPPiMAGE", InstallerKind::AppImage),
        ok("tool.exe.deb", "tool.exe.deb", InstallerKind::Deb),
        ok(k124 + ".deb", k124 + ".deb", InstallerKind::Deb),              // 128 characters
        ok(k124 + "\xe2\x82\xac.deb", k124 + ".deb", InstallerKind::Deb),  // length counted after
        fails(k124 + "a.deb", "bad installer name"),                       // 129 characters
        fails("", "bad installer name"), fails("/", "bad installer name"),
        fails("....", "bad installer name"), fails("dir/", "bad installer name"),
        fails("\xe2\x82\xac", "bad installer name"), fails(".deb", "unsupported installer kind"),
        fails("x.rpm", "unsupported installer kind"), fails("x.deb/", "bad installer name")));

TEST(InstallerKindOf, MatchesSuffixesWithoutCase) {
  const struct {
    const char* name;
    std::optional<InstallerKind> kind;
  } cases[] = {
      {"a.exe", InstallerKind::Exe}, {"A.EXE", InstallerKind::Exe},
      {"a.Msi", InstallerKind::Msi}, {"a.APPIMAGE", InstallerKind::AppImage},
      {"a.deb", InstallerKind::Deb}, {".exe", InstallerKind::Exe},
      {"exe", std::nullopt},         {"a.appimag", std::nullopt},
      {"a.exe.txt", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_kind(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace fomel::update
