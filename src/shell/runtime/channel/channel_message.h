#pragma once
// The messages of the private channel world, decoded. A message that reaches the UI process as a
// script value with many properties costs WebKit far more to carry than one string (it builds
// every property anew in this process's script engine), so the world sends JSON text:
//
//   ["call", document, command, address, origin, [ancestor origins…], bytes, record]
//
// as one string when the record is small and plain JSON, and otherwise the array
// [header, record], the header being the same text with the keys whose value is a BigInt in the
// record's place, and the record a script value (large texts, bytes, values that JSON would
// change). "pull" and "bye" name the document only: ["pull", document]. The kinds are one list
// of the build (channel_kind.h), shared with the private world's script.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/channel/channel_kind.h"
#include "shell/runtime/gate/caller_report.h"

namespace shell {

struct ChannelMessage {
  using Kind = ChannelKind;
  Kind kind = Kind::Call;
  std::string document;
  std::string command;
  CallerReport caller;  // the calling document's address, origin and ancestors' origins
  bool bytes = false;
  // The keys whose value the page gave as a BigInt, which reach this process as undefined.
  std::vector<std::string> bigints;
  // The record, when it came inside the text.
  std::optional<nlohmann::json> record;
};

// The refusal of a message that is none of the above.
inline constexpr std::string_view kMalformedCall = "malformed command call";

// Decodes a message's JSON text. `whole`: the text is the whole message (a call then carries its
// record as the last element); otherwise it is the header of a call whose record came beside it.
// A record nested too deep is refused with kTooDeepError (record_json.h) before anything parses
// it; anything else that is not such a message with kMalformedCall.
Result<ChannelMessage> parse_channel_message(std::string_view text, bool whole);

}  // namespace shell
