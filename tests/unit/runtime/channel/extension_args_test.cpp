#include "shell/runtime/channel/extension_args.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/runtime/channel/extension_call.h"
#include "shell/runtime/channel/wire.h"
#include "shell/runtime/record_json.h"

namespace {

using nlohmann::json;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The base64 that the record writes back must be the page's canonical text: GLib's encoder, which
// writes the same standard form, is the reference.
TEST(ExtensionArgs, WritesDecodedTextsBackInCanonicalBase64) {
  std::vector<std::uint8_t> all(300);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (const std::size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 299u, 300u}) {
    SCOPED_TRACE(size);
    gchar* expected = g_base64_encode(all.data(), size);
    EXPECT_EQ(shell::base64_text({all.data(), size}), expected);
    g_free(expected);
  }
}

TEST(ExtensionArgs, DecodedKeysReadAsTheirTextOrTheirBytes) {
  const auto data = std::make_shared<std::vector<std::uint8_t>>(bytes_of("ABCD"));
  std::map<std::string, shell::SharedBytes, std::less<>> decoded;
  decoded.emplace("data", shell::SharedBytes{{data->data(), data->size()}, data});
  const shell::ExtensionArgs args(json{{"data", nullptr}, {"name", "x"}, {"n", 2}},
                                  std::move(decoded));

  const auto bytes = args.plain_base64("data");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes->data.begin(), bytes->data.end()), *data);
  const auto text = args.get("data");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind, shell::ArgValue::Kind::String);
  EXPECT_EQ(text->string, "QUJDRA==");
  EXPECT_EQ(args.json_text("data"), "\"QUJDRA==\"");

  // The other keys read as the JSON record has them; none of them is decoded base64.
  EXPECT_EQ(args.get("name")->string, "x");
  EXPECT_EQ(args.get("n")->number, 2);
  EXPECT_EQ(args.json_text("n"), "2");
  EXPECT_FALSE(args.plain_base64("name"));
  EXPECT_FALSE(args.get("absent"));
  EXPECT_EQ(args.kind(), shell::ArgValue::Kind::Object);
  EXPECT_EQ(args.size(), 3u);
}

TEST(Wire, ReadsWhatWasWrittenAndFailsForGoodPastTheEnd) {
  shell::wire::Writer out;
  out.u64(0x0102030405060708ull);
  out.text("header");
  out.text("");
  out.u32(7);
  out.u8(1);
  const std::string bytes = out.take();

  shell::wire::Reader in(bytes);
  EXPECT_EQ(in.u64(), 0x0102030405060708ull);
  EXPECT_EQ(in.text(), "header");
  EXPECT_EQ(in.text(), "");
  EXPECT_EQ(in.u32(), 7u);
  EXPECT_EQ(in.u8(), 1u);
  EXPECT_TRUE(in.done());
  EXPECT_FALSE(in.u8());

  // Cut anywhere, the reading fails at the cut and every later read fails too.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    shell::wire::Reader short_in(std::string_view(bytes).substr(0, cut));
    const bool all = short_in.u64() && short_in.text() && short_in.text() && short_in.u32() &&
                     short_in.u8();
    EXPECT_FALSE(all);
    EXPECT_TRUE(short_in.done());
    EXPECT_FALSE(short_in.u32());
  }
  // A length beyond what is left is refused, not read.
  shell::wire::Writer lying;
  lying.u32(100);
  const std::string lie = lying.take() + "abc";
  shell::wire::Reader lie_in(lie);
  EXPECT_FALSE(lie_in.text());
  EXPECT_TRUE(lie_in.done());
}

// The calls of one message as the UI process reads them: each is answered on its own, a record
// too deep by its depth without being parsed, and the calls after a refused one still read.
TEST(ExtensionCall, EachCallOfAMessageIsReadOrRefusedOnItsOwn) {
  const std::string header = R"(["call","d","plugin:app|version","u","o",[],false)";
  const auto deep = [](std::size_t n) {
    return R"({"k":)" + std::string(n - 1, '[') + std::string(n - 1, ']') + "}";
  };
  const struct {
    std::string header, record;
    std::vector<std::pair<std::string, std::string>> texts;  // key, UTF-8 text
    std::string error;                                       // empty: read
  } cases[] = {
      {header, R"({"a":1,"t":null})", {{"t", "long"}}, ""},
      {header, deep(shell::kMaxRecordDepth), {}, ""},
      {header, deep(shell::kMaxRecordDepth + 1), {{"k", "x"}}, std::string(shell::kTooDeepError)},
      {header, deep(200000), {}, std::string(shell::kTooDeepError)},
      {R"(["pull","d")", "{}", {}, "malformed command call"},
      {header, R"({"t":1})", {{"t", "x"}}, "malformed command call"},  // the slot is not null
      {header, R"({"t":null})", {{"t", "\xff"}}, "malformed command call"},
      {header, "{", {}, "malformed command call"},
  };
  shell::wire::Writer out;
  for (const auto& c : cases) {
    out.u64(1);
    out.text(c.header);
    out.text(c.record);
    out.u32(static_cast<std::uint32_t>(c.texts.size()));
    for (const auto& [key, text] : c.texts) {
      out.text(key);
      out.text(text);
      out.u8(0);
    }
  }
  const std::string bytes = out.take();
  shell::wire::Reader in(bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.substr(0, 40));
    ASSERT_EQ(in.u64(), 1u);
    const auto call = shell::read_extension_call(in, nullptr);
    if (c.error.empty()) {
      ASSERT_TRUE(call) << call.error();
      EXPECT_EQ(call->message.command, "plugin:app|version");
    } else {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error(), c.error);
    }
  }
  EXPECT_TRUE(in.done());
}

}  // namespace
