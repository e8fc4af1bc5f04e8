#include "shell/assets/codegen.h"

#include <gtest/gtest.h>

namespace {

using shell::assets::codegen::parse_options;
using shell::assets::codegen::split_symbol;

TEST(SplitSymbol, AcceptsQualifiedIdentifiersOnly) {
  struct Case {
    const char* symbol;
    std::vector<std::string> parts;  // empty: refused
  };
  const Case cases[] = {
      {"assets", {"assets"}},
      {"fomel::generated::assets", {"fomel", "generated", "assets"}},
      {"_a1::B_2", {"_a1", "B_2"}},
      {"", {}},
      {"::assets", {}},
      {"fomel::", {}},
      {"fomel:::assets", {}},
      {"fomel::1assets", {}},
      {"fomel.assets", {}},
      {"fomel::assets()", {}},
  };
  for (const Case& c : cases) {
    const auto parts = split_symbol(c.symbol);
    if (c.parts.empty()) {
      EXPECT_FALSE(parts.ok()) << c.symbol;
    } else {
      ASSERT_TRUE(parts.ok()) << c.symbol;
      EXPECT_EQ(*parts, c.parts);
    }
  }
}

TEST(ParseOptions, NamedValuesAllRequired) {
  static constexpr std::string_view kNames[] = {"dir", "output"};
  auto run = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_options(static_cast<int>(argv.size()), argv.data(), kNames);
  };
  const auto ok = run({"tool", "--output", "o.cpp", "--dir", "d"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->at("dir"), "d");
  EXPECT_EQ(ok->at("output"), "o.cpp");
  EXPECT_EQ(run({"tool", "--dir", "d"}).error(), "missing --output");
  EXPECT_EQ(run({"tool", "--dir", "d", "--output"}).error(), "missing value for --output");
  EXPECT_EQ(run({"tool", "--dir", "d", "--out", "o"}).error(), "unknown option --out");
  EXPECT_EQ(run({"tool", "dir", "d"}).error(), "unknown option dir");
}

}  // namespace
