// The calls of a "shell-calls" message of the web-process extension, read as the UI process reads
// them: whatever the bytes, every call is read or refused with one of the two refusals, a read
// record answers every question a command may ask of it, and what it writes as JSON is JSON no
// deeper than a record may be. The seeds include records far deeper than any stack would walk.

#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "shell/runtime/channel/extension_call.h"
#include "shell/runtime/record_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  shell::wire::Reader in(fuzz::text(data, size));
  while (!in.done()) {
    if (!in.u64()) break;
    const auto call = shell::read_extension_call(in, nullptr);
    if (!call) {
      FUZZ_CHECK(call.error() == shell::kMalformedCall || call.error() == shell::kTooDeepError);
      continue;
    }
    FUZZ_CHECK(call->message.kind == shell::ChannelMessage::Kind::Call);
    const shell::ArgRecord& args = call->args;
    (void)args.kind();
    (void)args.numbers();
    for (std::size_t i = 0; i < args.size() && i < 64; ++i) (void)args.at(i);
    for (const char* key : {"payload", "data", "text", "item", "0", ""}) {
      if (const auto value = args.get(key); value && value->nested) (void)value->nested->size();
      if (const auto text = args.json_text(key)) {
        FUZZ_CHECK(nlohmann::json::accept(*text));
        FUZZ_CHECK(!shell::nests_deeper_than(*text, shell::kMaxRecordDepth));
      }
    }
  }
  return 0;
}
