// The record walks that must never recurse: the depth of a text measured without parsing it, and
// the BigInt search and the writer run on values far deeper than any stack would hold.

#include "shell/runtime/record_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(RecordJson, DepthIsCountedOutsideStringsOnly) {
  const struct {
    std::string text;
    std::size_t depth;  // the deepest nesting the text holds
  } cases[] = {
      {"1", 0},
      {"\"[[[{{{\"", 0},
      {R"("\"[[")", 0},       // an escaped quote does not end the string
      {R"(["\\",[[]]])", 3},  // an escaped backslash does
      {R"({"a":[{"b":[]}],"c":{}})", 4},
      {R"([[],[],[[]]])", 3},
      {nested(128), 128},
      {nested(129), 129},
      {"]]][[", 2},  // not JSON: its parse refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_FALSE(shell::nests_deeper_than(c.text, c.depth));
    if (c.depth > 0) {
      EXPECT_TRUE(shell::nests_deeper_than(c.text, c.depth - 1));
    }
  }
}

TEST(RecordJson, WritesAsDumpDoesAndWalksDeepValuesWithoutRecursion) {
  for (const char* text : {"null", "[]", "{}", R"({"b":[1,2.5,-3,true,null],"a":{"x":"\u00e9\n"}})",
                           R"([[[]],{"":{"k":[{}]}}])", "1e300", R"("\u0000")"}) {
    const json v = json::parse(text);
    EXPECT_EQ(shell::write_json(v), v.dump()) << text;
  }
  // Invalid UTF-8 in a string or a key becomes U+FFFD, as the answers need.
  const json bad = {{"k\xff", "v\xfe"}};
  EXPECT_EQ(shell::write_json(bad), "{\"k\xef\xbf\xbd\":\"v\xef\xbf\xbd\"}");

  // A million levels: parsing and freeing keep their own stacks, and so must these.
  constexpr std::size_t depth = 1000000;
  json deep = json::parse(nested(depth));
  EXPECT_FALSE(shell::holds_binary(deep));
  EXPECT_EQ(shell::write_json(deep), nested(depth));
  json* innermost = &deep;
  while (!innermost->empty()) innermost = &innermost->front();
  *innermost = json::binary({1});
  EXPECT_TRUE(shell::holds_binary(deep));
}

}  // namespace
