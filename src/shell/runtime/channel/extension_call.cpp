#include "shell/runtime/channel/extension_call.h"

#include <cstring>
#include <map>
#include <string>

#include "shell/runtime/record_json.h"

namespace shell {
namespace {

// True when `text` is UTF-8; a text of ASCII only, as base64 is, is seen a word at a time.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  for (std::uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
  }
  return g_utf8_validate(text.data() + i, static_cast<gssize>(text.size() - i), nullptr);
}

Error malformed() { return make_error(std::string(kMalformedCall)); }

}  // namespace

Result<ExtensionCall> read_extension_call(wire::Reader& in,
                                          const std::shared_ptr<const void>& owner) {
  const auto header = in.text();
  const auto text = in.text();
  const auto count = in.u32();
  if (!count) return malformed();
  Result<ChannelMessage> message = parse_channel_message(std::string(*header) + ",[]]", false);
  // A record too deep is not parsed; its long texts are passed over all the same.
  const bool too_deep = nests_deeper_than(*text, kMaxRecordDepth);
  nlohmann::json record = too_deep
                              ? nlohmann::json(nlohmann::json::value_t::discarded)
                              : nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  std::map<std::string, SharedBytes, std::less<>> decoded;
  bool sound = message && message->kind == ChannelMessage::Kind::Call && !message->bytes &&
               !record.is_discarded();
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto key = in.text();
    const auto bytes = in.text();
    const auto base64 = in.u8();
    if (!base64) return malformed();
    if (!sound) continue;
    const auto slot = record.is_object() ? record.find(*key) : record.end();
    if (slot == record.end() || !slot->is_null() || decoded.contains(*key)) {
      sound = false;
    } else if (*base64) {
      decoded.emplace(
          std::string(*key),
          SharedBytes{{reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                      owner});
    } else if (is_utf8(*bytes)) {
      *slot = std::string(*bytes);
    } else {
      sound = false;
    }
  }
  if (too_deep && message) return make_error(std::string(kTooDeepError));
  if (!sound) return malformed();
  return ExtensionCall{std::move(*message), ExtensionArgs(std::move(record), std::move(decoded))};
}

}  // namespace shell
