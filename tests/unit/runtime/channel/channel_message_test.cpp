// Decoding the private world's messages: what the native side takes from the text, and that any
// other shape is refused as a whole rather than read in part.

#include "shell/runtime/channel/channel_message.h"

#include <gtest/gtest.h>

#include "shell/runtime/record_json.h"

namespace {

using shell::ChannelMessage;
using shell::parse_channel_message;

TEST(ChannelMessage, CallsPullsAndByesAreReadWhole) {
  const auto call = parse_channel_message(
      R"(["call","d1","tts_speak","https://app.fomel.io/x","https://app.fomel.io",)"
      R"(["https://a.example","null"],false,{"text":"hi","rate":1.5}])",
      true);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, ChannelMessage::Kind::Call);
  EXPECT_EQ(call->document, "d1");
  EXPECT_EQ(call->command, "tts_speak");
  EXPECT_EQ(call->caller.href, "https://app.fomel.io/x");
  EXPECT_EQ(call->caller.origin, "https://app.fomel.io");
  EXPECT_EQ(call->caller.ancestors, (std::vector<std::string>{"https://a.example", "null"}));
  EXPECT_FALSE(call->bytes);
  ASSERT_TRUE(call->record);
  EXPECT_EQ(*call->record, nlohmann::json::parse(R"({"text":"hi","rate":1.5})"));

  // A header whose record came beside it; bytes travel only that way.
  const auto header =
      parse_channel_message(R"(["call","d2","tts_stop","u","o",[],true,[]])", false);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->bytes);
  EXPECT_FALSE(header->record);
  EXPECT_EQ(header->command, "tts_stop");
  EXPECT_TRUE(header->bigints.empty());

  // In a header, the record's place names the keys whose value is a BigInt.
  const auto named =
      parse_channel_message(R"(["call","d2","tts_speak","u","o",[],false,["text","rate"]])", false);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->bigints, (std::vector<std::string>{"text", "rate"}));

  for (const auto& [text, kind] : {std::pair{R"(["pull","d3"])", ChannelMessage::Kind::Pull},
                                   std::pair{R"(["bye","d3"])", ChannelMessage::Kind::Bye}}) {
    const auto m = parse_channel_message(text, true);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(m->kind, kind);
    EXPECT_EQ(m->document, "d3");
  }
}

TEST(ChannelMessage, EveryOtherShapeIsRefused) {
  std::string many = "[";
  for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + "\"o\"";
  many += "]";
  const struct {
    std::string text;
    bool whole;
  } cases[] = {
      {"", true},
      {"not json", true},
      {R"({"kind":"call"})", true},
      {"[]", true},
      {R"([1,"d"])", true},
      {R"(["ring","d"])", true},
      {R"(["pull"])", true},
      {R"(["pull",5])", true},
      {R"(["pull","d","x"])", true},
      {R"(["pull","d"])", false},                             // a header is a call's
      {R"(["call","d","c","u","o",[],false])", true},         // the record is missing
      {R"(["call","d","c","u","o",[],false])", false},        // a header without its keys
      {R"(["call","d","c","u","o",[],false,[],{}])", false},  // one element too many
      {R"(["call","d","c","u","o",[],false,{}])", false},     // a record in a header
      {R"(["call","d","c","u","o",[],false,[1]])", false},
      {R"(["call","d","c","u","o",[],true,["k"]])", false},   // bytes have no keys
      {R"(["call","d","c","u","o",[],true,"bytes"])", true},  // bytes inside the text
      {R"(["call",1,"c","u","o",[],false,{}])", true},
      {R"(["call","d",null,"u","o",[],false,{}])", true},
      {R"(["call","d","c",["u"],"o",[],false,{}])", true},
      {R"(["call","d","c","u",0,[],false,{}])", true},
      {R"(["call","d","c","u","o","https://a.example",false,{}])", true},
      {R"(["call","d","c","u","o",[1],false,{}])", true},
      {R"(["call","d","c","u","o",[],"false",{}])", true},
      {R"(["call","d","c","u","o",)" + many + R"(,false,{}])", true},
      {R"(["call","d","c","u","o",[],false,{})", true},  // cut short
  };
  for (const auto& c : cases) {
    const auto m = parse_channel_message(c.text, c.whole);
    ASSERT_FALSE(m) << c.text << " whole=" << c.whole;
    EXPECT_EQ(m.error(), "malformed command call") << c.text;
  }
}

// A record deeper than the runtime allows is refused by its depth, before its text is parsed; a
// header holds no record, so depth there is only malformed.
TEST(ChannelMessage, RecordsTooDeepAreRefusedByTheirDepth) {
  const auto call = [](std::size_t depth) {
    return R"(["call","d","c","u","o",["a"],false,{"k":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}]";
  };
  EXPECT_TRUE(parse_channel_message(call(shell::kMaxRecordDepth), true));
  for (const std::size_t depth : {shell::kMaxRecordDepth + 1, std::size_t{1000000}}) {
    const auto m = parse_channel_message(call(depth), true);
    ASSERT_FALSE(m) << depth;
    EXPECT_EQ(m.error(), shell::kTooDeepError);
  }
  const auto header = parse_channel_message(R"(["call","d","c","u","o",[[]],false,[]])", false);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error(), "malformed command call");
}

}  // namespace
