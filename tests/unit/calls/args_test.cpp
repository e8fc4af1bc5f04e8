// Decoding of named page arguments: every type, absent and null, and the fixed error texts.

#include "shell/runtime/args.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using shell::JsonArgs;

constexpr std::string_view kCmd = "tts_speak";

std::string err_text(std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `tts_speak`: " + std::string(reason);
}

TEST(Args, RequiredString) {
  struct Case {
    const char* record;
    std::optional<std::string> value;  // nullopt: expect `error`
    std::string error;
  } cases[] = {
      {R"({"text":"سلام"})", "سلام", ""},
      {R"({"text":""})", "", ""},
      {R"({"text":"  padded  "})", "  padded  ", ""},
      {R"({"text":"a","volume":3})", "a", ""},
      {R"({})", std::nullopt, err_text("text", "command tts_speak missing required key text")},
      {R"({"Text":"a"})", std::nullopt,
       err_text("text", "command tts_speak missing required key text")},
      {R"([1,2])", std::nullopt, err_text("text", "command tts_speak missing required key text")},
      {R"("text")", std::nullopt, err_text("text", "command tts_speak missing required key text")},
      {R"(null)", std::nullopt, err_text("text", "command tts_speak missing required key text")},
      {R"({"text":null})", std::nullopt, err_text("text", "invalid type: null, expected a string")},
      {R"({"text":5})", std::nullopt,
       err_text("text", "invalid type: a number, expected a string")},
      {R"({"text":true})", std::nullopt,
       err_text("text", "invalid type: a boolean, expected a string")},
      {R"({"text":["a"]})", std::nullopt,
       err_text("text", "invalid type: an array, expected a string")},
      {R"({"text":{"a":1}})", std::nullopt,
       err_text("text", "invalid type: an object, expected a string")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    JsonArgs args(json::parse(c.record));
    auto r = shell::args::required_string(args, kCmd, "text");
    if (c.value) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(Args, BytesPayloadFailsEveryPageArgument) {
  JsonArgs bytes(std::string("\x01\x02", 2));
  const std::string expected = err_text(
      "text",
      "command tts_speak expected a value for key text but the IPC call used a bytes payload");
  auto s = shell::args::required_string(bytes, kCmd, "text");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), expected);
  // Optional arguments fail on bytes too: there is no record to leave them out of.
  EXPECT_FALSE(shell::args::optional_string(bytes, kCmd, "lang").ok());
  EXPECT_FALSE(shell::args::optional_f32(bytes, kCmd, "rate").ok());
  EXPECT_FALSE(shell::args::optional_u64(bytes, kCmd, "total").ok());
}

TEST(Args, OptionalStringAndFloat) {
  struct Case {
    const char* record;
    bool ok;
    std::optional<std::string> lang;
    std::optional<float> rate;
  } cases[] = {
      {R"({})", true, std::nullopt, std::nullopt},
      {R"({"lang":null,"rate":null})", true, std::nullopt, std::nullopt},
      {R"({"lang":"fa-IR","rate":1.5})", true, "fa-IR", 1.5f},
      {R"({"lang":"","rate":2})", true, "", 2.0f},
      {R"({"rate":0.1})", true, std::nullopt, 0.1f},  // nearest float, not the double
      {R"({"rate":"fast"})", false, std::nullopt, std::nullopt},
      {R"({"lang":7})", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    JsonArgs args(json::parse(c.record));
    auto lang = shell::args::optional_string(args, kCmd, "lang");
    auto rate = shell::args::optional_f32(args, kCmd, "rate");
    ASSERT_EQ(lang.ok() && rate.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(*lang, c.lang);
    EXPECT_EQ(*rate, c.rate);
  }
  JsonArgs bad(json::parse(R"({"rate":"fast"})"));
  EXPECT_EQ(shell::args::optional_f32(bad, kCmd, "rate").error(),
            err_text("rate", "invalid type: a string, expected a 32-bit float"));
}

TEST(Args, OptionalUnsigned64) {
  struct Case {
    const char* record;
    std::optional<std::uint64_t> value;
    const char* error;  // null: success
  } cases[] = {
      {R"({})", std::nullopt, nullptr},
      {R"({"total":null})", std::nullopt, nullptr},
      {R"({"total":0})", 0, nullptr},
      {R"({"total":1048576})", 1048576, nullptr},
      {R"({"total":9007199254740992})", 9007199254740992ULL, nullptr},
      {R"({"total":1e3})", 1000, nullptr},
      {R"({"total":-1})", std::nullopt,
       "invalid args `total` for command `fomel_update_begin`: invalid value: a negative integer "
       "(-1), expected an unsigned 64-bit integer"},
      {R"({"total":1.5})", std::nullopt,
       "invalid args `total` for command `fomel_update_begin`: invalid value: a number with a "
       "fraction (1.5), expected an unsigned 64-bit integer"},
      {R"({"total":1e20})", std::nullopt,
       "invalid args `total` for command `fomel_update_begin`: invalid value: an integer out of "
       "range (1e+20), expected an unsigned 64-bit integer"},
      {R"({"total":"10"})", std::nullopt,
       "invalid args `total` for command `fomel_update_begin`: invalid type: a string, expected an "
       "unsigned 64-bit integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    JsonArgs args(json::parse(c.record));
    auto r = shell::args::optional_u64(args, "fomel_update_begin", "total");
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
