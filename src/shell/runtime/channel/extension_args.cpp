#include "shell/runtime/channel/extension_args.h"

#include <nlohmann/json.hpp>

namespace shell {

std::string base64_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i) {
    const std::uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

ExtensionArgs::ExtensionArgs(nlohmann::json&& record,
                             std::map<std::string, SharedBytes, std::less<>> decoded)
    : json_(std::move(record)), decoded_(std::move(decoded)) {}

const std::string* ExtensionArgs::text_of(std::string_view key) const {
  const auto bytes = decoded_.find(key);
  if (bytes == decoded_.end()) return nullptr;
  auto text = texts_.find(key);
  if (text == texts_.end()) {
    text = texts_.emplace(std::string(key), base64_text(bytes->second.data)).first;
  }
  return &text->second;
}

std::optional<ArgValue> ExtensionArgs::get(std::string_view key) const {
  if (const std::string* text = text_of(key)) {
    return ArgValue{ArgValue::Kind::String, false, 0, *text, nullptr};
  }
  return json_.get(key);
}

std::optional<std::string> ExtensionArgs::json_text(std::string_view key) const {
  if (const std::string* text = text_of(key)) return nlohmann::json(*text).dump();
  return json_.json_text(key);
}

std::optional<SharedBytes> ExtensionArgs::plain_base64(std::string_view key) const {
  const auto bytes = decoded_.find(key);
  if (bytes != decoded_.end()) return bytes->second;
  return std::nullopt;
}

}  // namespace shell
