#include "shell/runtime/channel/channel_message.h"

#include "shell/runtime/record_json.h"

namespace shell {
namespace {

// A caller has at most this many ancestor frames worth reporting; WebKit allows fewer.
constexpr std::size_t kMaxAncestors = 64;

// The kind named `name`, or nullopt when no kind has that name.
std::optional<ChannelKind> kind_named(std::string_view name) {
  for (std::size_t i = 0; i < kChannelKindNames.size(); ++i) {
    if (kChannelKindNames[i] == name) return static_cast<ChannelKind>(i);
  }
  return std::nullopt;
}

bool take_string(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

Error malformed() { return make_error(std::string(kMalformedCall)); }

}  // namespace

Result<ChannelMessage> parse_channel_message(std::string_view text, bool whole) {
  // The message is one array around the record; a header alone holds arrays of strings only.
  if (nests_deeper_than(text, whole ? kMaxRecordDepth + 1 : 2)) {
    return whole ? make_error(std::string(kTooDeepError)) : malformed();
  }
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array() || parsed.empty() || !parsed[0].is_string()) return malformed();
  const std::optional<ChannelKind> kind = kind_named(parsed[0].get_ref<const std::string&>());
  if (!kind) return malformed();
  ChannelMessage m;
  m.kind = *kind;
  if (m.kind != ChannelKind::Call) {
    // A pull or a goodbye names the document only.
    if (!whole || parsed.size() != 2 || !take_string(parsed[1], m.document)) {
      return malformed();
    }
    return m;
  }
  if (parsed.size() != 8) return malformed();
  const nlohmann::json& ancestors = parsed[5];
  if (!take_string(parsed[1], m.document) || !take_string(parsed[2], m.command) ||
      !take_string(parsed[3], m.caller.href) || !take_string(parsed[4], m.caller.origin) ||
      !ancestors.is_array() || ancestors.size() > kMaxAncestors || !parsed[6].is_boolean()) {
    return malformed();
  }
  for (const nlohmann::json& a : ancestors) {
    if (!take_string(a, m.caller.ancestors.emplace_back())) return malformed();
  }
  m.bytes = parsed[6].get<bool>();
  if (whole) {
    // Bytes always travel beside the text, as a script value.
    if (m.bytes) return malformed();
    m.record = std::move(parsed[7]);
    return m;
  }
  const nlohmann::json& bigints = parsed[7];
  if (!bigints.is_array() || (m.bytes && !bigints.empty())) return malformed();
  for (const nlohmann::json& key : bigints) {
    if (!take_string(key, m.bigints.emplace_back())) return malformed();
  }
  return m;
}

}  // namespace shell
